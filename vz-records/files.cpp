#include "vz-records/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace vz::records {

std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              const std::filesystem::path& temp,
                                              std::string_view bytes) {
    auto failed = [&](std::string_view step) {
        std::string message = fmt::format("{} {}: {}", step, temp.string(), std::strerror(errno));
        ::unlink(temp.c_str());
        return std::unexpected(std::move(message));
    };
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::unexpected(fmt::format("create {}: {}", temp.string(), std::strerror(errno)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            errno = saved;
            return failed("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return failed("flush");
    }
    if (::close(fd) != 0) return failed("close");
    if (::rename(temp.c_str(), path.c_str()) != 0) return failed("move into place");
    return {};
}

std::filesystem::path with_extension(const std::filesystem::path& path,
                                     std::string_view extension) {
    std::filesystem::path out = path;
    out.replace_extension(std::string(extension));
    return out;
}

}  // namespace vz::records
