#pragma once
// Structured logging for the whole process, and the log files read back for
// the page's log view.
//
// Every component emits events: a level, a target named after its module
// ("vz_store::jobs"), a message and named fields. `init_logging` installs,
// once at start-up, the filter (from VZ_LOG) and the outputs: the daily log
// file, written by one writer thread fed through a bounded queue so that no
// caller ever waits for the disk, and the standard error stream, which only
// gets warnings and errors.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace vz::log {

// ---------------------------------------------------------------------------
// Events

// Ordered from the most to the least severe.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// The level right-aligned to five characters, as log lines write it (" WARN").
std::string_view level_label(Level level);

// One named value of an event or span. Texts are written quoted and escaped,
// numbers and booleans as they are.
class Field {
  public:
    enum class Kind : std::uint8_t { Text, Signed, Unsigned, Float, Bool };

    Field(std::string_view name, std::string_view text)
        : name_(name), kind_(Kind::Text), text_(text) {}
    Field(std::string_view name, const char* text)
        : Field(name, std::string_view(text ? text : "")) {}
    Field(std::string_view name, const std::string& text) : Field(name, std::string_view(text)) {}
    Field(std::string_view name, bool value) : name_(name), kind_(Kind::Bool), bool_(value) {}
    Field(std::string_view name, double value) : name_(name), kind_(Kind::Float), float_(value) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        Field(std::string_view name, T value)
        : name_(name) {
        if constexpr (std::is_signed_v<T>) {
            kind_ = Kind::Signed;
            signed_ = value;
        } else {
            kind_ = Kind::Unsigned;
            unsigned_ = value;
        }
    }

    // Appends name=value.
    void append_to(std::string& out) const;

  private:
    std::string_view name_;
    Kind kind_ = Kind::Text;
    std::string_view text_;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double float_ = 0;
    bool bool_ = false;
};

using Fields = std::initializer_list<Field>;

// Whether an event of this level and target would be written anywhere.
bool enabled(Level level, std::string_view target);

// Emits one event through the process-wide logging (nothing before
// `init_logging`). Formatting happens here, on the calling thread.
void emit(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
    emit(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
    emit(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
    emit(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
    emit(Level::Debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
    emit(Level::Trace, target, message, fields);
}

// A module's target, so that a source file names it once:
//   constexpr vz::log::Target kLog{"vz_store::jobs"};
//   kLog.info("job finished", {{"job", id}, {"items", n}});
struct Target {
    std::string_view name;

    bool enabled(Level level) const { return log::enabled(level, name); }
    void error(std::string_view message, Fields fields = {}) const {
        emit(Level::Error, name, message, fields);
    }
    void warn(std::string_view message, Fields fields = {}) const {
        emit(Level::Warn, name, message, fields);
    }
    void info(std::string_view message, Fields fields = {}) const {
        emit(Level::Info, name, message, fields);
    }
    void debug(std::string_view message, Fields fields = {}) const {
        emit(Level::Debug, name, message, fields);
    }
    void trace(std::string_view message, Fields fields = {}) const {
        emit(Level::Trace, name, message, fields);
    }
};

// Emits only when enabled, so that the message and fields are not built for
// nothing: VZ_EVENT(vz::log::Level::Debug, "vz_store::jobs", fmt::format(...), {...});
#define VZ_EVENT(level, target, ...)                         \
    do {                                                     \
        if (::vz::log::enabled((level), (target)))           \
            ::vz::log::emit((level), (target), __VA_ARGS__); \
    } while (0)

// A span: while it lives, every event of this thread names it (with its
// fields) before the target. Spans nest.
class Span {
  public:
    explicit Span(std::string_view name, Fields fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
};

// ---------------------------------------------------------------------------
// Filter

// VZ_LOG's default.
inline constexpr std::string_view kDefaultFilter = "info,vz_=debug";

// Comma-separated directives, each a bare level or target=level (levels
// error, warn, info, debug, trace or off, in any case). A target directive
// applies to every target that begins with it; the longest applies; an event
// that no directive covers is not written.
class Filter {
  public:
    struct Directive {
        std::string target;              // empty: every target
        std::optional<Level> max_level;  // none: off
    };

    // None when any directive does not parse (or nothing is given).
    static std::optional<Filter> parse(std::string_view text);
    // The default filter "info,vz_=debug".
    static Filter standard();
    // VZ_LOG's filter, or the default when unset or not valid.
    static Filter from_env();

    bool enabled(Level level, std::string_view target) const;

  private:
    std::vector<Directive> directives_;  // most specific first
};

// ---------------------------------------------------------------------------
// Line form

// Microseconds since the epoch, from the program clock (so that a test clock
// sets it), with the system clock's microseconds when the two agree.
std::int64_t event_time_us();

// "2025-03-14T09:30:12.123456Z" for microseconds since the epoch.
std::string format_utc_micros(std::int64_t us);

// One event as one line, "\n" included:
// time, level, open spans ("name{a=1}:"), "target: ", message, fields.
// Control characters of the message are escaped and invalid UTF-8 is
// replaced, so an event is always one line of valid text.
std::string format_line(std::int64_t time_us, Level level, std::string_view spans,
                        std::string_view target, std::string_view message, Fields fields);
// The same, appended to `out`.
void append_line(std::string& out, std::int64_t time_us, Level level, std::string_view spans,
                 std::string_view target, std::string_view message, Fields fields);

// The days since the epoch of a time in milliseconds (UTC days).
std::int64_t utc_day(std::int64_t ms);
// "vinzel.log.2025-03-14" for that day.
std::string log_file_name(std::int64_t day);

// ---------------------------------------------------------------------------
// Daily files and the writer thread

inline constexpr std::string_view kLogFilePrefix = "vinzel.log";
inline constexpr std::size_t kMaxLogFiles = 7;
inline constexpr std::size_t kQueueLines = 128'000;

// Where the writer thread puts lines; `day` is the UTC day of the events.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual void write(std::string_view lines, std::int64_t day) = 0;
};

// One file per UTC day in a folder, opened for appending; before a file is
// opened, old ones are deleted so that with it at most `max_files` remain.
class DailyFile final : public LineSink {
  public:
    // Applies retention and opens the file of the program clock's day.
    static std::expected<std::unique_ptr<DailyFile>, std::error_code> open(
        std::filesystem::path dir, std::size_t max_files = kMaxLogFiles);
    ~DailyFile() override;

    // Moves on to a later day's file first when `day` is past the open one's.
    void write(std::string_view lines, std::int64_t day) override;
    std::int64_t day() const { return day_; }

  private:
    DailyFile(std::filesystem::path dir, std::size_t max_files)
        : dir_(std::move(dir)), max_files_(max_files) {}
    std::error_code open_day(std::int64_t day);

    std::filesystem::path dir_;
    std::size_t max_files_;
    int fd_ = -1;
    std::int64_t day_ = 0;
};

// Deletes the oldest (by creation time) of the folder's daily files until
// fewer than `max_files` remain; a file that cannot be deleted is reported on
// the standard error stream and left.
void prune_log_files(const std::filesystem::path& dir, std::size_t max_files);

// The queue and the writer thread. `push` never waits for the sink: when the
// queue holds `capacity` lines, further lines are dropped until it drains.
class QueuedWriter {
  public:
    explicit QueuedWriter(std::unique_ptr<LineSink> sink, std::size_t capacity = kQueueLines);
    ~QueuedWriter();
    QueuedWriter(const QueuedWriter&) = delete;
    QueuedWriter& operator=(const QueuedWriter&) = delete;

    // False when the line was dropped (queue full, or writer stopped). The
    // line is copied into the queue's buffer, so no allocation per line.
    bool push(std::string_view line, std::int64_t day);
    // Whether a line pushed now would be dropped, told without the lock, so
    // that a line bound to be dropped is not even formatted.
    bool full() const { return queued_.load(std::memory_order_relaxed) >= capacity_; }
    void count_dropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
    // Waits until every line queued so far is written (for the panic hook).
    void flush();
    // Writes out what is queued and ends the thread; later lines are dropped.
    void stop();
    std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

  private:
    // The queued lines are one run of bytes; `runs` marks where each day's
    // lines end.
    struct Queue {
        std::string bytes;
        std::vector<std::pair<std::int64_t, std::size_t>> runs;  // (day, end offset)
        std::size_t lines = 0;
    };
    void run();

    std::unique_ptr<LineSink> sink_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Queue queue_;
    std::uint64_t pushed_ = 0;
    std::uint64_t written_ = 0;
    bool stopping_ = false;
    bool writer_waiting_ = false;  // the writer thread sleeps until woken
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::size_t> queued_{0};  // queue_.lines, readable without the lock
    std::thread thread_;
};

// ---------------------------------------------------------------------------
// Set-up

// Keeps the log file's writer thread running; dropping it writes out what is
// still queued and ends the thread. The start-up keeps it for the process.
class LogGuard {
  public:
    explicit LogGuard(std::shared_ptr<QueuedWriter> writer) : writer_(std::move(writer)) {}
    LogGuard(LogGuard&&) noexcept = default;
    LogGuard& operator=(LogGuard&&) noexcept;
    ~LogGuard();

  private:
    std::shared_ptr<QueuedWriter> writer_;
};

// The line printed when the log file cannot be opened: this, the folder, ": ",
// the error's text.
inline constexpr std::string_view kCannotLogTo = "vinzel: cannot log to ";
// The line printed when an old log file cannot be deleted: this, the file,
// ": ", the error's text.
inline constexpr std::string_view kCannotRemoveOldLog = "vinzel: cannot remove old log file ";
// The panic event's target.
inline constexpr std::string_view kPanicTarget = "panic";

// Installs the panic hook, opens today's log file in `log_dir` (created with
// its parents; when given and usable), builds the filter from VZ_LOG and the
// outputs, and installs them as the process-wide logging (a second
// installation is ignored). Returns the guard when a log file is written.
std::optional<LogGuard> init_logging(const std::optional<std::filesystem::path>& log_dir,
                                     bool echo_warnings);

// Installs logging with a given filter, sink and echo; what `init_logging`
// does after opening the file. For tests and benchmarks. Returns the writer
// (none without a sink); false in `installed` when logging was installed already.
struct Installed {
    bool installed = false;
    std::shared_ptr<QueuedWriter> writer;
};
Installed install(Filter filter, std::unique_ptr<LineSink> sink, bool echo_warnings,
                  std::size_t capacity = kQueueLines);

namespace detail {
// Removes the process-wide logging so that the next installation takes
// effect. Tests only; the old logging stays allocated (threads may hold it).
void reset_for_tests();
}  // namespace detail

// The description the panic hook logs for the exception being handled.
std::string describe_terminate();

// ---------------------------------------------------------------------------
// Reading the log files back

// The tail of the newest file the log view reads at most.
inline constexpr std::uint64_t kTailBytes = 4'194'304;

// The folder's entry whose name starts with "vinzel.log" and whose full path
// sorts last; none when the folder cannot be read or holds none.
std::optional<std::filesystem::path> newest_log_file(const std::filesystem::path& log_dir);

// The last `max_lines` lines of the newest log file, oldest first; empty when
// there is none or it cannot be read.
std::vector<std::string> list_logs(const std::filesystem::path& log_dir, std::size_t max_lines);

}  // namespace vz::log
