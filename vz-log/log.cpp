#include "vz-log/log.h"

#include <cxxabi.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <utility>

#include "vz-core/clock.h"
#include "vz-core/utf8.h"
#include "vz-log/text.h"

namespace vz::log {
namespace {

// The installed logging; set once and kept for the life of the process.
struct Dispatch {
    Filter filter;
    std::shared_ptr<QueuedWriter> writer;  // the log file's writer, when there is a file
    bool to_stderr = false;                // warnings and errors also go to standard error
};

std::atomic<Dispatch*> g_dispatch{nullptr};

// The open spans of this thread, each written "name{fields}:".
thread_local std::string t_spans;
thread_local std::vector<std::size_t> t_span_marks;

std::mutex g_stderr_mutex;

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void write_stderr(std::string_view line) {
    std::lock_guard lock(g_stderr_mutex);
    write_all(STDERR_FILENO, line);
}

// A level word (any case); "off" gives none. False when the word is no level.
bool parse_level(std::string_view word, std::optional<Level>& level) {
    std::string lower;
    for (char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    constexpr std::pair<std::string_view, Level> kLevels[] = {{"error", Level::Error},
                                                              {"warn", Level::Warn},
                                                              {"info", Level::Info},
                                                              {"debug", Level::Debug},
                                                              {"trace", Level::Trace}};
    for (const auto& [name, value] : kLevels) {
        if (lower == name) {
            level = value;
            return true;
        }
    }
    if (lower == "off") {
        level.reset();
        return true;
    }
    return false;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The texts of the panic event's message.
constexpr std::string_view kTerminateWithException =
    "terminate called after throwing an instance of '{}'";
constexpr std::string_view kTerminateWhat = ": {}";
constexpr std::string_view kTerminateWithoutException =
    "terminate called without an active exception";

std::terminate_handler g_previous_terminate = nullptr;
std::once_flag g_hook_once;

[[noreturn]] void on_terminate() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        emit(Level::Error, kPanicTarget, describe_terminate());
        if (Dispatch* d = g_dispatch.load(std::memory_order_acquire); d && d->writer) {
            d->writer->flush();
        }
    }
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void install_panic_hook() {
    std::call_once(g_hook_once, [] { g_previous_terminate = std::set_terminate(on_terminate); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Events

std::string_view level_label(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return " WARN";
        case Level::Info:
            return " INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "TRACE";
}

void Field::append_to(std::string& out) const {
    detail::append_clean(out, name_, detail::Escape::Message);
    out += '=';
    switch (kind_) {
        case Kind::Text:
            out += '"';
            detail::append_clean(out, text_, detail::Escape::Quoted);
            out += '"';
            break;
        case Kind::Signed:
            out += fmt::format_int(signed_).c_str();
            break;
        case Kind::Unsigned:
            out += fmt::format_int(unsigned_).c_str();
            break;
        case Kind::Float:
            fmt::format_to(std::back_inserter(out), "{}", float_);
            break;
        case Kind::Bool:
            out += bool_ ? "true" : "false";
            break;
    }
}

bool enabled(Level level, std::string_view target) {
    Dispatch* d = g_dispatch.load(std::memory_order_acquire);
    if (!d) return false;
    if (!d->writer && !(d->to_stderr && level <= Level::Warn)) return false;
    return d->filter.enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, Fields fields) {
    Dispatch* d = g_dispatch.load(std::memory_order_acquire);
    if (!d) return;
    bool echo = d->to_stderr && level <= Level::Warn;
    if (!d->writer && !echo) return;
    if (!d->filter.enabled(level, target)) return;
    if (!echo && d->writer->full()) {
        d->writer->count_dropped();
        return;
    }
    std::int64_t time_us = event_time_us();
    // Formatted into this thread's own buffer, reused from event to event.
    thread_local std::string line;
    line.clear();
    append_line(line, time_us, level, t_spans, target, message, fields);
    if (echo) write_stderr(line);
    if (d->writer) d->writer->push(line, utc_day(floor_div(time_us, 1000)));
    if (line.capacity() > 65536) std::string().swap(line);
}

Span::Span(std::string_view name, Fields fields) {
    t_span_marks.push_back(t_spans.size());
    detail::append_clean(t_spans, name, detail::Escape::Message);
    if (fields.size() > 0) {
        t_spans += '{';
        bool first = true;
        for (const Field& f : fields) {
            if (!first) t_spans += ' ';
            first = false;
            f.append_to(t_spans);
        }
        t_spans += '}';
    }
    t_spans += ':';
}

Span::~Span() {
    if (t_span_marks.empty()) return;
    t_spans.resize(t_span_marks.back());
    t_span_marks.pop_back();
}

// ---------------------------------------------------------------------------
// Filter

std::optional<Filter> Filter::parse(std::string_view text) {
    Filter filter;
    while (true) {
        std::size_t comma = text.find(',');
        std::string_view part = trim(text.substr(0, comma));
        if (!part.empty()) {
            Directive directive;
            std::size_t eq = part.find('=');
            std::string_view level_word = part;
            if (eq != std::string_view::npos) {
                std::string_view target = trim(part.substr(0, eq));
                level_word = trim(part.substr(eq + 1));
                if (target.empty()) return std::nullopt;
                for (char c : target) {
                    auto u = static_cast<unsigned char>(c);
                    if (u <= 0x20 || u == 0x7F || c == '=' || c == '[' || c == ']' || c == '{' ||
                        c == '}' || c == '"') {
                        return std::nullopt;
                    }
                }
                directive.target = std::string(target);
            }
            if (!parse_level(level_word, directive.max_level)) return std::nullopt;
            filter.directives_.push_back(std::move(directive));
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (filter.directives_.empty()) return std::nullopt;
    // Most specific (longest target) first; of equal targets the later wins.
    std::reverse(filter.directives_.begin(), filter.directives_.end());
    std::stable_sort(
        filter.directives_.begin(), filter.directives_.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::standard() {
    return *parse(kDefaultFilter);
}

Filter Filter::from_env() {
    const char* value = std::getenv("VZ_LOG");
    if (value == nullptr) return standard();
    std::string_view text(value);
    if (!core::is_valid_utf8(text)) return standard();
    if (auto parsed = parse(text)) return *std::move(parsed);
    return standard();
}

bool Filter::enabled(Level level, std::string_view target) const {
    for (const Directive& d : directives_) {
        if (target.starts_with(d.target)) {
            return d.max_level && level <= *d.max_level;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Line form

std::int64_t event_time_us() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t real_us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    std::int64_t clock_ms = core::now_ms();
    std::int64_t gap = clock_ms - floor_div(real_us, 1000);
    if (gap >= -2 && gap <= 2 && real_us >= 0) return real_us;
    return clock_ms * 1000;
}

namespace {

void append_digits(std::string& out, std::uint64_t value, int width) {
    char digits[20];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

void append_utc_micros(std::string& out, std::int64_t us) {
    std::int64_t secs = floor_div(us, 1'000'000);
    auto micros = static_cast<unsigned>(us - secs * 1'000'000);
    std::int64_t days = floor_div(secs, 86'400);
    auto of_day = static_cast<unsigned>(secs - days * 86'400);
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(days, y, m, d);
    if (y < 0 || y > 9999) {
        fmt::format_to(std::back_inserter(out), "{:04}", y);
    } else {
        append_digits(out, static_cast<std::uint64_t>(y), 4);
    }
    out += '-';
    append_digits(out, m, 2);
    out += '-';
    append_digits(out, d, 2);
    out += 'T';
    append_digits(out, of_day / 3600, 2);
    out += ':';
    append_digits(out, of_day / 60 % 60, 2);
    out += ':';
    append_digits(out, of_day % 60, 2);
    out += '.';
    append_digits(out, micros, 6);
    out += 'Z';
}

}  // namespace

std::string format_utc_micros(std::int64_t us) {
    std::string out;
    append_utc_micros(out, us);
    return out;
}

std::string format_line(std::int64_t time_us, Level level, std::string_view spans,
                        std::string_view target, std::string_view message, Fields fields) {
    std::string line;
    append_line(line, time_us, level, spans, target, message, fields);
    return line;
}

void append_line(std::string& line, std::int64_t time_us, Level level, std::string_view spans,
                 std::string_view target, std::string_view message, Fields fields) {
    append_utc_micros(line, time_us);
    line += ' ';
    line += level_label(level);
    line += ' ';
    if (!spans.empty()) {
        line += spans;
        line += ' ';
    }
    detail::append_clean(line, target, detail::Escape::Message);
    line += ':';
    if (!message.empty()) {
        line += ' ';
        detail::append_clean(line, message, detail::Escape::Message);
    }
    for (const Field& f : fields) {
        line += ' ';
        f.append_to(line);
    }
    line += '\n';
}

std::int64_t utc_day(std::int64_t ms) {
    return floor_div(ms, 86'400'000);
}

std::string log_file_name(std::int64_t day) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civil_from_days(day, y, m, d);
    return fmt::format("{}.{:04}-{:02}-{:02}", kLogFilePrefix, y, m, d);
}

// ---------------------------------------------------------------------------
// Set-up

LogGuard& LogGuard::operator=(LogGuard&& other) noexcept {
    if (this != &other) {
        if (writer_) writer_->stop();
        writer_ = std::move(other.writer_);
    }
    return *this;
}

LogGuard::~LogGuard() {
    if (writer_) writer_->stop();
}

Installed install(Filter filter, std::unique_ptr<LineSink> sink, bool echo_warnings,
                  std::size_t capacity) {
    if (g_dispatch.load(std::memory_order_acquire) != nullptr) return {};
    auto dispatch = std::make_unique<Dispatch>();
    dispatch->filter = std::move(filter);
    if (sink) dispatch->writer = std::make_shared<QueuedWriter>(std::move(sink), capacity);
    dispatch->to_stderr = !dispatch->writer || echo_warnings;
    Dispatch* expected = nullptr;
    if (!g_dispatch.compare_exchange_strong(expected, dispatch.get(), std::memory_order_acq_rel)) {
        if (dispatch->writer) dispatch->writer->stop();
        return {};
    }
    Installed result{true, dispatch->writer};
    dispatch.release();  // lives for the rest of the process
    return result;
}

std::optional<LogGuard> init_logging(const std::optional<std::filesystem::path>& log_dir,
                                     bool echo_warnings) {
    install_panic_hook();
    if (g_dispatch.load(std::memory_order_acquire) != nullptr) return std::nullopt;
    std::unique_ptr<LineSink> sink;
    if (log_dir) {
        std::error_code ec;
        std::filesystem::create_directories(*log_dir, ec);
        if (!ec) {
            auto file = DailyFile::open(*log_dir);
            if (file) {
                sink = std::move(*file);
            } else {
                write_stderr(fmt::format("{}{}: {}\n", kCannotLogTo, log_dir->string(),
                                         file.error().message()));
            }
        }
    }
    Installed installed = install(Filter::from_env(), std::move(sink), echo_warnings);
    if (!installed.writer) return std::nullopt;
    return LogGuard(std::move(installed.writer));
}

void detail::reset_for_tests() {
    // Kept reachable rather than freed: another thread may still be emitting.
    static auto* retired = new std::vector<Dispatch*>();
    if (Dispatch* old = g_dispatch.exchange(nullptr, std::memory_order_acq_rel)) {
        retired->push_back(old);
    }
}

std::string describe_terminate() {
    std::exception_ptr current = std::current_exception();
    if (!current) return std::string(kTerminateWithoutException);
    std::string type_name = "unknown";
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        type_name = (status == 0 && demangled) ? demangled : type->name();
        std::free(demangled);
    }
    std::string text = fmt::format(fmt::runtime(kTerminateWithException), type_name);
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        text += fmt::format(fmt::runtime(kTerminateWhat), e.what());
    } catch (...) {
    }
    return text;
}

}  // namespace vz::log
