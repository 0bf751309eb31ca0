#pragma once
// Runs an outside tool (b3sum, basenc, python3) for tests that let it judge our
// results. A missing tool fails the test: it never skips.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vz::core::testing {

// The files a test program wrote, removed when it ends.
struct TempFiles {
    std::vector<std::string> paths;
    ~TempFiles() {
        for (const std::string& path : paths) std::remove(path.c_str());
    }
};
inline TempFiles& temp_files() {
    static TempFiles files;
    return files;
}

// Writes bytes to a new file in the test temp folder and gives its path.
inline std::string write_temp_file(std::span<const std::uint8_t> bytes) {
    std::string path = ::testing::TempDir() + "vz-tool-XXXXXX";
    int fd = ::mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    temp_files().paths.push_back(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string write_temp_file(std::string_view text) {
    return write_temp_file(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct ToolResult {
    int status = -1;
    std::string out;
};

// Runs a shell command line and gives its exit status and standard output.
inline ToolResult run_tool(const std::string& command) {
    ToolResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

// Runs the command and gives its output with the final line end removed; the
// command must succeed.
inline std::string tool_output(const std::string& command) {
    ToolResult r = run_tool(command);
    EXPECT_EQ(r.status, 0) << "outside tool failed (is it installed?): " << command;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

}  // namespace vz::core::testing
