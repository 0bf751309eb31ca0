// The Api's call state and start-up: the access clock, last-seen times, the
// person at this computer, the secrets, the page device and the model.

#include "vz-api/call_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "api_fixture.h"
#include "vz-core/clock.h"
#include "vz-store/people.h"
#include "vz-store/settings.h"
#include "vz-store/statement.h"

namespace vz::api {
namespace {

using testing::ApiFixture;

constexpr std::int64_t kT = 1'800'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

std::optional<std::int64_t> kept_in_secrets(const std::filesystem::path& dir) {
    auto s = store::AccessSecrets::open(dir);
    EXPECT_TRUE(s);
    auto kept = store::read_kept_clock(**s);
    EXPECT_TRUE(kept);
    return kept.value_or(std::nullopt);
}

void keep_in_secrets(const std::filesystem::path& dir, std::int64_t reading) {
    auto s = store::AccessSecrets::open(dir);
    ASSERT_TRUE(s);
    ASSERT_TRUE(store::keep_clock_reading(**s, reading));
}

std::optional<std::int64_t> last_seen_of(store::Db& db, std::int64_t device) {
    auto row = store::read_device_row(db, device);
    EXPECT_TRUE(row && *row);
    return row && *row ? (**row).last_seen_at : std::nullopt;
}

TEST(AccessClock, AbsentUntilKept) {
    core::TestClock clock(kT);
    ApiFixture f;
    EXPECT_EQ(f.api->access_clock_ms(), std::nullopt);
    EXPECT_EQ(kept_in_secrets(f.lib.dir()), std::nullopt);
}

TEST(AccessClock, SystemClockPutBack) {
    core::TestClock clock(kT);
    store::testing::TestLibrary lib;
    keep_in_secrets(lib.dir(), kT);
    auto api = Api::open(lib.share());
    ASSERT_TRUE(api);
    EXPECT_EQ((*api)->access_clock_ms(), kT);
    clock.set_wall_only_ms(kT - 3'600'000);
    EXPECT_EQ((*api)->access_clock_ms(), kT);
    clock.set_wall_only_ms(kT - 2 * kDay);
    EXPECT_EQ((*api)->access_clock_ms(), kT - kDay);
    clock.set_wall_only_ms(kT + 5);
    EXPECT_EQ((*api)->access_clock_ms(), kT + 5);
}

TEST(AccessClock, WrittenOncePerMinuteOfAdvance) {
    core::TestClock clock(kT);
    store::testing::TestLibrary lib;
    keep_in_secrets(lib.dir(), kT);
    auto api = Api::open(lib.share());
    ASSERT_TRUE(api);
    clock.set_wall_only_ms(kT + 59'999);
    EXPECT_EQ((*api)->access_clock_ms(), kT + 59'999);
    EXPECT_EQ(kept_in_secrets(lib.dir()), kT);
    clock.set_wall_only_ms(kT + 60'000);
    EXPECT_EQ((*api)->access_clock_ms(), kT + 60'000);
    EXPECT_EQ(kept_in_secrets(lib.dir()), kT + 60'000);
    clock.set_wall_only_ms(kT + 60'001);
    (void)(*api)->access_clock_ms();
    EXPECT_EQ(kept_in_secrets(lib.dir()), kT + 60'000);
}

TEST(AccessClock, RaisedToTheReadingTheLibrarySaw) {
    core::TestClock clock(kT);
    store::testing::TestLibrary lib;
    keep_in_secrets(lib.dir(), kT - 1'000);
    ASSERT_TRUE(store::write_setting(lib.db(), "access.clock_seen", std::to_string(kT + 500)));
    auto api = Api::open(lib.share());
    ASSERT_TRUE(api);
    EXPECT_EQ((*api)->access_clock_ms(), kT + 500);
}

TEST(PersonAtComputer, CountsForFiveMinutesOfTheClock) {
    struct Case {
        PersonAtComputer person;
        std::optional<std::int64_t> clock;
        bool counts;
    };
    const Case cases[] = {
        {{true, 2, kT}, kT, true},
        {{true, 2, kT}, kT + 299'999, true},
        {{true, 2, kT}, kT + 300'000, false},
        {{true, 2, kT}, std::nullopt, false},
        {{false, 2, kT}, kT, false},
        {{true, 2, kT + kDay}, kT, true},
        {{true, 2, kT + kDay + 1}, kT, false},
        {{true, 2, INT64_MIN}, INT64_MAX, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(person_at_computer_counts(k.person, k.clock), k.counts)
            << k.person.time << " at " << k.clock.value_or(-1);
    }
}

TEST(PersonAtComputer, ResolvedCallerActsAsThePersonOnlyWhileItCounts) {
    core::TestClock clock(kT);
    store::testing::TestLibrary lib;
    keep_in_secrets(lib.dir(), kT);
    auto api = *Api::open(lib.share());
    api->set_person_at_computer(true, 1, kT);
    EXPECT_EQ(api->caller_context().manager.person, 1);
    clock.advance_ms(300'000);
    EXPECT_EQ(api->caller_context().manager.person, std::nullopt);
}

TEST(LastSeen, OneWritePerMinutePerDevice) {
    core::TestClock clock(kT);
    ApiFixture f;
    std::int64_t device = f.api->own_device_id();
    ASSERT_NE(device, 0);
    f.api->note_device_seen(device);
    EXPECT_EQ(last_seen_of(f.lib.db(), device), kT);
    clock.advance_ms(30'000);
    f.api->note_device_seen(device);
    EXPECT_EQ(last_seen_of(f.lib.db(), device), kT);
    EXPECT_EQ(f.api->last_seen().pending_devices(), 0u);
    clock.advance_ms(31'000);
    f.api->note_device_seen(device);
    EXPECT_EQ(last_seen_of(f.lib.db(), device), kT + 61'000);
}

TEST(LastSeen, BusyWriteConnectionLeavesTimesPending) {
    core::TestClock clock(kT);
    ApiFixture f;
    std::int64_t window = f.api->own_device_id();
    auto page = f.api->page_device_id();
    ASSERT_TRUE(page) << page.error().message;

    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        auto guard = f.api->write().lock();
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    f.api->note_device_seen(window);
    EXPECT_EQ(f.api->last_seen().pending_devices(), 1u);
    release.set_value();
    holder.join();
    EXPECT_EQ(last_seen_of(f.lib.db(), window), std::nullopt);

    clock.advance_ms(1'000);
    f.api->note_device_seen(*page);
    EXPECT_EQ(f.api->last_seen().pending_devices(), 0u);
    EXPECT_EQ(last_seen_of(f.lib.db(), window), kT);
    EXPECT_EQ(last_seen_of(f.lib.db(), *page), kT + 1'000);
}

TEST(ApiOpen, MediaSecretKeptAcrossStarts) {
    store::testing::TestLibrary lib;
    auto first = Api::open(lib.share());
    ASSERT_TRUE(first);
    auto secret = (*first)->media_secret();
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->size(), 64u);
    first->reset();
    auto second = Api::open(lib.share());
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)->media_secret(), secret);
    EXPECT_TRUE(std::filesystem::exists(lib.dir() / "access.secrets"));
    EXPECT_EQ((*second)->data_folder(), lib.dir());
    EXPECT_EQ((*second)->scans_dir(), lib.dir() / "art" / "scans");
}

TEST(ApiOpen, InMemoryLibraryKeepsSecretsInAPrivateFolder) {
    store::testing::TempDir tmp;
    std::string old_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    auto db = store::open_library_in_memory();
    ASSERT_TRUE(db);
    auto api = Api::open(std::move(*db));
    if (old_tmp.empty()) {
        ::unsetenv("TMPDIR");
    } else {
        ::setenv("TMPDIR", old_tmp.c_str(), 1);
    }
    ASSERT_TRUE(api) << api.error().message;
    EXPECT_EQ((*api)->data_folder(), std::nullopt);
    EXPECT_EQ((*api)->covers_folder(), std::nullopt);
    EXPECT_EQ((*api)->scans_dir(), std::nullopt);
    EXPECT_TRUE((*api)->media_secret());
    int folders = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
        EXPECT_TRUE(e.path().filename().string().starts_with("vz-secrets-"));
        EXPECT_TRUE(std::filesystem::exists(e.path() / "access.secrets"));
        ++folders;
    }
    EXPECT_EQ(folders, 1);
    // Readers share the write connection.
    auto read = (*api)->read();
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->shared());
}

TEST(ApiOpen, RunningJobsRecovered) {
    store::testing::TestLibrary lib;
    auto paused = store::insert_job(lib.db(), "scan", "{}", {});
    auto cut = store::insert_job(lib.db(), "scan", "{}", {});
    ASSERT_TRUE(paused && cut);
    ASSERT_TRUE(store::execute_statement(
        lib.db(), "UPDATE jobs SET state = 'running', error = 'pause asked' WHERE id = ?1",
        {*paused}));
    ASSERT_TRUE(store::execute_statement(
        lib.db(), "UPDATE jobs SET state = 'running' WHERE id = ?1", {*cut}));
    auto api = Api::open(lib.share());
    ASSERT_TRUE(api);
    auto a = store::load_job_row(lib.db(), *paused);
    auto b = store::load_job_row(lib.db(), *cut);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->state, store::JobState::Paused);
    EXPECT_EQ(a->error, std::nullopt);
    EXPECT_EQ(b->state, store::JobState::Interrupted);
}

TEST(ApiOpen, AccessSecretsUnreadableEachTimeWithTheSameSentence) {
    store::testing::TestLibrary lib;
    std::filesystem::create_directory(lib.dir() / "access.secrets");  // not a database
    auto api = Api::open(lib.share());
    ASSERT_TRUE(api);
    EXPECT_EQ((*api)->media_secret(), std::nullopt);
    auto first = (*api)->access_secrets();
    auto second = (*api)->access_secrets();
    ASSERT_FALSE(first);
    ASSERT_FALSE(second);
    EXPECT_EQ(first.error().code, ErrorCode::Unreadable);
    EXPECT_TRUE(first.error().message.starts_with("the access secrets can't be read: "));
    EXPECT_EQ(first.error(), second.error());
}

TEST(ApiServices, PageDeviceMadeOnce) {
    ApiFixture f;
    auto a = f.api->page_device_id();
    auto b = f.api->page_device_id();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    auto row = store::read_device_row(f.lib.db(), *a);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((**row).label, "A browser on this computer");
}

TEST(ApiServices, StartModelRememberedUnlessChosen) {
    ApiFixture f;
    store::testing::TempDir models;
    std::filesystem::create_directories(models.path() / "a");
    std::filesystem::create_directories(models.path() / "b");
    std::filesystem::create_directories(models.path() / "none");
    { std::ofstream(models.path() / "a" / "current.json") << "{}"; }
    { std::ofstream(models.path() / "b" / "current.json") << "{}"; }
    f.api->remember_start_model(models.path() / "none", "standard");
    EXPECT_EQ(*f.lib.db().setting("model.dir"), std::nullopt);
    f.api->remember_start_model(models.path() / "a", "Standard");
    EXPECT_EQ(*f.lib.db().setting("model.dir"), (models.path() / "a").string());
    EXPECT_EQ(*f.lib.db().setting("model.tier"), "lite");
    f.api->remember_start_model(models.path() / "b", "standard");
    EXPECT_EQ(*f.lib.db().setting("model.dir"), (models.path() / "a").string());
    EXPECT_EQ(*f.lib.db().setting("model.tier"), "lite");
}

TEST(ApiServices, PerCallerCacheEmptiedPastItsLimit) {
    ApiFixture f;
    std::vector<std::string> many;
    for (int i = 0; i < 200'000; ++i) many.push_back(std::to_string(i));
    f.api->remember_for_caller(1, many);
    f.api->remember_for_caller(2, std::vector<std::string>{"x"});
    EXPECT_EQ(f.api->remembered_count(), 200'001u);
    // 200,001 in all: the next remember empties everything first.
    f.api->remember_for_caller(3, std::vector<std::string>{"y", "y"});
    EXPECT_EQ(f.api->remembered_count(), 1u);
    EXPECT_TRUE(f.api->caller_remembers(3, "y"));
    EXPECT_FALSE(f.api->caller_remembers(1, "5"));

    ApiFixture g;
    many.pop_back();
    g.api->remember_for_caller(1, many);
    g.api->remember_for_caller(2, std::vector<std::string>{"x"});
    g.api->remember_for_caller(3, std::vector<std::string>{"y"});
    EXPECT_EQ(g.api->remembered_count(), 200'001u);
}

}  // namespace
}  // namespace vz::api
