#pragma once
// The store's few log events (backups kept or removed, outbox repairs). They
// go to the program's logging (vz-log), or to a sink a test sets to see them.
// Every event has at most three fields.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vz::store {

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

void store_log(LogLevel level, std::string_view target, std::string_view message,
               std::initializer_list<std::pair<std::string_view, std::string>> fields = {});

}  // namespace vz::store
