#pragma once
// An Api over a fresh test library, and callers made by hand for the call
// entry's tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vz-api/api.h"
#include "vz-api/caller.h"
#include "vz-log/log.h"
#include "vz-store/tests/fixture.h"

namespace vz::api::testing {

// The everything view of a new library: the first view it makes.
inline constexpr std::int64_t kNewLibraryEverythingView = 1;

struct ApiFixture {
    store::testing::TestLibrary lib;
    std::shared_ptr<Api> api;

    ApiFixture() {
        auto opened = Api::open(lib.share());
        if (!opened) throw std::runtime_error(opened.error().message);
        api = *opened;
        if (api->everything_view_id() != kNewLibraryEverythingView)
            throw std::runtime_error("a new library's everything view moved");
    }
};

// A known person with the rights up to `top`, in our app at this computer,
// who hears the whole library with explicit songs allowed.
inline Caller person_caller(std::int64_t person, std::uint8_t level, std::uint8_t top) {
    Caller c;
    c.person_id = person;
    c.decision.person = person;
    c.decision.rights.clear();
    for (std::uint8_t r = 0; r <= top; ++r) c.decision.rights.push_back(r);
    c.decision.level = level;
    c.level = level;
    c.decision.views = std::nullopt;
    c.view_ids = {kNewLibraryEverythingView};
    c.explicit_songs = kExplicitAllowed;
    c.explicit_filtered = false;
    c.unknown_explicit_hidden = false;
    c.decision.sees_family = true;
    c.sees_family = true;
    c.nobody_known = false;
    c.in_app = true;
    c.here = true;
    c.not_owner = level != kLevelOwner;
    return c;
}

inline Caller owner_caller() {
    return person_caller(1, kLevelOwner, 6);
}

// A listener's phone that proved its key (channel 1, connection kind 2).
inline Caller phone_caller(std::int64_t person, std::int64_t device) {
    Caller c = person_caller(person, kLevelListener, 3);
    c.here = false;
    c.in_app = true;
    c.channel = kChannelKeyed;
    c.connection.kind = ConnectionKind::DeviceKey;
    c.connection.id = device;
    c.decision.device = device;
    c.decision.path = kPathOwnDevice;
    return c;
}

// Log lines kept in memory.
class MemorySink final : public log::LineSink {
  public:
    explicit MemorySink(std::shared_ptr<std::vector<std::string>> lines)
        : lines_(std::move(lines)) {}
    void write(std::string_view lines, std::int64_t) override { lines_->emplace_back(lines); }

  private:
    std::shared_ptr<std::vector<std::string>> lines_;
};

// Installs logging into memory for the test's life (everything, trace included).
class CapturedLog {
  public:
    CapturedLog() : lines_(std::make_shared<std::vector<std::string>>()) {
        log::detail::reset_for_tests();
        auto filter = log::Filter::parse("trace");
        installed_ = log::install(*filter, std::make_unique<MemorySink>(lines_), false);
    }
    ~CapturedLog() { log::detail::reset_for_tests(); }
    std::string text() {
        if (installed_.writer) installed_.writer->flush();
        std::string all;
        for (const auto& l : *lines_) all += l;
        return all;
    }

  private:
    std::shared_ptr<std::vector<std::string>> lines_;
    log::Installed installed_;
};

}  // namespace vz::api::testing
