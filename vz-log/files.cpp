// The daily log files, the writer thread and reading the files back.

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "vz-core/clock.h"
#include "vz-core/utf8.h"
#include "vz-log/log.h"

namespace vz::log {
namespace fs = std::filesystem;
namespace {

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

// "vinzel.log.YYYY-MM-DD", exactly.
bool is_daily_name(std::string_view name) {
    if (!name.starts_with(kLogFilePrefix)) return false;
    name.remove_prefix(kLogFilePrefix.size());
    if (name.size() != 11 || name[0] != '.') return false;
    for (std::size_t i = 1; i < name.size(); ++i) {
        bool dash = i == 5 || i == 8;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    }
    return true;
}

// The file's creation time in nanoseconds, its change of content time where
// the file system keeps no creation time.
std::optional<std::int64_t> creation_time_ns(const fs::path& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME | STATX_TYPE,
                &st) != 0) {
        return std::nullopt;
    }
    if (!S_ISREG(st.stx_mode)) return std::nullopt;
    const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

constexpr std::chrono::seconds kPanicFlushWait{5};
constexpr std::size_t kKeptBufferBytes = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Daily files

void prune_log_files(const fs::path& dir, std::size_t max_files) {
    if (max_files == 0) return;
    struct Old {
        std::int64_t created_ns;
        fs::path path;
    };
    std::vector<Old> files;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (!is_daily_name(path.filename().native())) continue;
        if (auto created = creation_time_ns(path)) files.push_back({*created, path});
    }
    if (files.size() < max_files) return;
    std::sort(files.begin(), files.end(), [](const Old& a, const Old& b) {
        if (a.created_ns != b.created_ns) return a.created_ns < b.created_ns;
        return a.path < b.path;
    });
    std::size_t remove = files.size() - (max_files - 1);
    for (std::size_t i = 0; i < remove; ++i) {
        std::error_code rm;
        if (!fs::remove(files[i].path, rm) && rm) {
            std::string line = fmt::format("{}{}: {}\n", kCannotRemoveOldLog,
                                           files[i].path.string(), rm.message());
            write_all(STDERR_FILENO, line);
        }
    }
}

std::expected<std::unique_ptr<DailyFile>, std::error_code> DailyFile::open(fs::path dir,
                                                                           std::size_t max_files) {
    std::unique_ptr<DailyFile> file(new DailyFile(std::move(dir), max_files));
    if (std::error_code ec = file->open_day(utc_day(core::now_ms()))) return std::unexpected(ec);
    return file;
}

DailyFile::~DailyFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::error_code DailyFile::open_day(std::int64_t day) {
    prune_log_files(dir_, max_files_);
    fs::path path = dir_ / log_file_name(day);
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return {errno, std::generic_category()};
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    day_ = day;
    return {};
}

void DailyFile::write(std::string_view lines, std::int64_t day) {
    if (day > day_) {
        if (std::error_code ec = open_day(day)) {
            // Keep writing to the day's file we have rather than losing lines.
            day_ = day;
            std::string line = fmt::format("{}{}: {}\n", kCannotLogTo, dir_.string(), ec.message());
            write_all(STDERR_FILENO, line);
        }
    }
    if (fd_ >= 0) write_all(fd_, lines);
}

// ---------------------------------------------------------------------------
// The writer thread

QueuedWriter::QueuedWriter(std::unique_ptr<LineSink> sink, std::size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "vz log");
}

QueuedWriter::~QueuedWriter() {
    stop();
}

bool QueuedWriter::push(std::string_view line, std::int64_t day) {
    if (full()) {
        count_dropped();
        return false;
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.lines >= capacity_) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        wake = writer_waiting_;
        writer_waiting_ = false;
        queue_.bytes.append(line);
        if (queue_.runs.empty() || queue_.runs.back().first != day) {
            queue_.runs.emplace_back(day, queue_.bytes.size());
        } else {
            queue_.runs.back().second = queue_.bytes.size();
        }
        ++queue_.lines;
        queued_.store(queue_.lines, std::memory_order_relaxed);
        ++pushed_;
    }
    if (wake) wake_.notify_one();
    return true;
}

void QueuedWriter::run() {
    Queue batch;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            while (queue_.lines == 0 && !stopping_) {
                writer_waiting_ = true;
                wake_.wait(lock);
            }
            writer_waiting_ = false;
            if (queue_.lines == 0) break;
            std::swap(batch, queue_);
            queued_.store(0, std::memory_order_relaxed);
        }
        std::size_t start = 0;
        for (const auto& [day, end] : batch.runs) {
            sink_->write(std::string_view(batch.bytes).substr(start, end - start), day);
            start = end;
        }
        std::size_t count = batch.lines;
        // Cleared but keeping its capacity, so the buffers are reused; the
        // room a burst took is given back.
        batch.bytes.clear();
        if (batch.bytes.capacity() > kKeptBufferBytes) std::string().swap(batch.bytes);
        batch.runs.clear();
        batch.lines = 0;
        {
            std::lock_guard lock(mutex_);
            written_ += count;
        }
        done_.notify_all();
    }
    std::lock_guard lock(mutex_);
    written_ = pushed_;
    done_.notify_all();
}

void QueuedWriter::flush() {
    if (std::this_thread::get_id() == thread_.get_id()) return;
    std::unique_lock lock(mutex_);
    std::uint64_t target = pushed_;
    // Bounded, so that a disk that hangs cannot hold the panic hook for ever.
    done_.wait_for(lock, kPanicFlushWait, [&] { return written_ >= target; });
}

void QueuedWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

// ---------------------------------------------------------------------------
// Reading the files back

std::optional<fs::path> newest_log_file(const fs::path& log_dir) {
    std::error_code ec;
    fs::directory_iterator it(log_dir, ec), end;
    if (ec) return std::nullopt;
    std::optional<fs::path> newest;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        // The prefix is ASCII, so testing the raw name equals testing it read as text.
        if (!std::string_view(path.filename().native()).starts_with(kLogFilePrefix)) continue;
        if (!newest || *newest < path) newest = path;
    }
    return newest;
}

std::vector<std::string> list_logs(const fs::path& log_dir, std::size_t max_lines) {
    std::vector<std::string> lines;
    std::optional<fs::path> path = newest_log_file(log_dir);
    if (!path) return lines;
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lines;
    struct stat st {};
    std::uint64_t length =
        ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    bool partial_first = false;
    if (length > kTailBytes) {
        if (::lseek(fd, static_cast<off_t>(length - kTailBytes), SEEK_SET) < 0) {
            ::close(fd);
            return lines;
        }
        partial_first = true;
    }
    std::string text;
    bool failed = false;
    char chunk[65536];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        // The writer may be appending; read no more than the tail's size.
        if (text.size() >= kTailBytes) break;
    }
    if (text.size() > kTailBytes) text.resize(kTailBytes);
    ::close(fd);
    if (failed) return lines;
    if (partial_first) {
        std::size_t nl = text.find('\n');
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
    }
    // A character cut at the end (a write still in progress) is left out;
    // anything else that is not UTF-8 leaves nothing to show.
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    for (const auto* p = begin; p < end;) {
        const core::Utf8Step step = core::utf8_step(p, end);
        if (!step.complete) {
            bool cut_at_end = p + step.length == end && *p >= 0xC2 && *p <= 0xF4;
            if (!cut_at_end) return lines;
            text.resize(static_cast<std::size_t>(p - begin));
            break;
        }
        p += step.length;
    }
    std::string_view valid(text);

    std::vector<std::string_view> all;
    while (!valid.empty()) {
        std::size_t nl = valid.find('\n');
        std::string_view line = valid.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        all.push_back(line);
        if (nl == std::string_view::npos) break;
        valid.remove_prefix(nl + 1);
    }
    std::size_t first = all.size() > max_lines ? all.size() - max_lines : 0;
    for (std::size_t i = first; i < all.size(); ++i) lines.emplace_back(all[i]);
    return lines;
}

}  // namespace vz::log
