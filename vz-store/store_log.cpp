#include "vz-store/store_log.h"

#include <fmt/format.h>

#include <mutex>

#include "vz-log/log.h"

namespace vz::store {

namespace {

std::mutex g_sink_mutex;
LogSink g_sink;

// The program's logging: the daily log file, and standard error for
// warnings and errors.
void default_sink(const LogEvent& event) {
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
    const auto& f = event.fields;
    auto field = [&](std::size_t i) { return log::Field(f[i].first, f[i].second); };
    switch (f.size()) {
        case 0:
            log::emit(level, event.target, event.message);
            break;
        case 1:
            log::emit(level, event.target, event.message, {field(0)});
            break;
        case 2:
            log::emit(level, event.target, event.message, {field(0), field(1)});
            break;
        default:
            log::emit(level, event.target, event.message, {field(0), field(1), field(2)});
            break;
    }
}

}  // namespace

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
        default_sink(event);
    }
}

}  // namespace vz::store
