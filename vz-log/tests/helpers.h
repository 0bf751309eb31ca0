#pragma once
// Small helpers of the logging tests: a temporary folder, whole-file reads and
// writes, capturing the standard error stream, setting VZ_LOG.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vz::log::testing {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vz-log-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Sends the standard error stream to a file while it lives.
class StderrCapture {
  public:
    StderrCapture() : file_(dir_.path() / "stderr") {
        int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // Restores the stream and gives what was written.
    std::string take() {
        restore();
        return read_file(file_);
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    TempDir dir_;
    std::filesystem::path file_;
    int saved_ = -1;
};

// Sets (or unsets, with none) VZ_LOG while it lives.
class ScopedVzLog {
  public:
    explicit ScopedVzLog(std::optional<std::string> value) {
        if (const char* old = std::getenv("VZ_LOG")) old_ = old;
        if (value) {
            ::setenv("VZ_LOG", value->c_str(), 1);
        } else {
            ::unsetenv("VZ_LOG");
        }
    }
    ~ScopedVzLog() {
        if (old_) {
            ::setenv("VZ_LOG", old_->c_str(), 1);
        } else {
            ::unsetenv("VZ_LOG");
        }
    }

  private:
    std::optional<std::string> old_;
};

}  // namespace vz::log::testing
