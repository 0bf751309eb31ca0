#include "vz-store/store_log.h"

#include <fmt/format.h>

#include <array>
#include <mutex>
#include <utility>

#include "vz-log/log.h"

namespace vz::store {

namespace {

std::mutex g_sink_mutex;
LogSink g_sink;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// vz-log takes an event's fields as one braced list, so every count gets an
// emitter of its own, made from the same template.
template <std::size_t... I>
void emit_fields(log::Level level, const LogEvent& event, const Pairs& f,
                 std::index_sequence<I...>) {
    log::emit(level, event.target, event.message, {log::Field(f[I].first, f[I].second)...});
}

template <std::size_t... N>
constexpr auto make_emitters(std::index_sequence<N...>) {
    using Emitter = void (*)(log::Level, const LogEvent&, const Pairs&);
    return std::array<Emitter, sizeof...(N)>{
        [](log::Level level, const LogEvent& event, const Pairs& f) {
            emit_fields(level, event, f, std::make_index_sequence<N>());
        }...};
}

constexpr auto kEmitters = make_emitters(std::make_index_sequence<kMaxLogFields + 1>());

void forward_to_log(log::Level level, const LogEvent& event) {
    if (event.fields.size() <= kMaxLogFields) {
        kEmitters[event.fields.size()](level, event, event.fields);
        return;
    }
    // More fields than any store event has: the last place carries the rest,
    // each written name=value, so that nothing is lost.
    Pairs f(event.fields.begin(), event.fields.begin() + kMaxLogFields - 1);
    std::string rest;
    for (std::size_t i = kMaxLogFields - 1; i < event.fields.size(); ++i) {
        if (!rest.empty()) rest += ' ';
        rest += fmt::format("{}={}", event.fields[i].first, event.fields[i].second);
    }
    f.emplace_back(std::string(kMoreFieldsName), std::move(rest));
    kEmitters[kMaxLogFields](level, event, f);
}

}  // namespace

void forward_store_event(const LogEvent& event) {
    log::Level level = log::Level::Debug;
    switch (event.level) {
        case LogLevel::Error:
            level = log::Level::Error;
            break;
        case LogLevel::Warn:
            level = log::Level::Warn;
            break;
        case LogLevel::Info:
            level = log::Level::Info;
            break;
        case LogLevel::Debug:
            level = log::Level::Debug;
            break;
    }
    forward_to_log(level, event);
}

std::string LogEvent::field(std::string_view name) const {
    for (const auto& [n, v] : fields) {
        if (n == name) return v;
    }
    return {};
}

LogSink set_store_log_sink(LogSink sink) {
    std::lock_guard lock(g_sink_mutex);
    return std::exchange(g_sink, std::move(sink));
}

void store_log(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<std::pair<std::string_view, std::string>> fields) {
    LogEvent event{level, std::string(target), std::string(message), {}};
    for (const auto& [name, value] : fields) event.fields.emplace_back(std::string(name), value);
    LogSink sink;
    {
        std::lock_guard lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink(event);
    } else {
        forward_store_event(event);
    }
}

}  // namespace vz::store
