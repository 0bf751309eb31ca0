#pragma once
// The store's few log events (backups kept or removed, outbox repairs). They
// go to the program's logging (vz-log), or to a sink a test sets to see them.
// Every field of an event reaches the log line.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::store {

// The fields forwarded one by one; an event with more writes the rest into
// the last field, named "more".
inline constexpr std::size_t kMaxLogFields = 16;
inline constexpr std::string_view kMoreFieldsName = "more";

enum class LogLevel { Error, Warn, Info, Debug };

struct LogEvent {
    LogLevel level;
    std::string target;
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of a field, or the empty text.
    std::string field(std::string_view name) const;
};

using LogSink = std::function<void(const LogEvent&)>;

// Replaces the sink (an empty one restores the default); gives the previous one.
LogSink set_store_log_sink(LogSink sink);

// Writes one event to the program's logging (vz-log: the daily log file, and
// standard error for warnings and errors), which is where events go while no
// sink is set.
void forward_store_event(const LogEvent& event);

void store_log(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<std::pair<std::string_view, std::string>> fields = {});

}  // namespace vz::store
