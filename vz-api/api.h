#pragma once
// The Api: the one object every method call runs against. It holds the
// library's write connection behind its lock and the pool of read
// connections, the library's id and folders, the caller of this computer's
// own app, the call state (person at this computer, access clock, last-seen
// times), the access secrets and the media secret, the call bookkeeping, the
// job cache and the handler registry. Built once by `Api::open`, shared by
// reference counting, never copied; each field that changes after start-up
// is replaced only under its own lock.
//
// Lock order (a lock on the left may be held while one on the right is
// taken, never the other way):
//
//     chain lock → browse → write connection → running jobs → a run's progress
//
// The small locks of the call state and the caches are leaves. Handlers never
// hold a lock while they wait on the network.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vz-api/call_state.h"
#include "vz-api/caller.h"
#include "vz-api/errors.h"
#include "vz-api/handlers.h"
#include "vz-api/job_cache.h"
#include "vz-api/reading.h"
#include "vz-api/write_connection.h"
#include "vz-core/memory.h"
#include "vz-store/db.h"
#include "vz-store/secrets.h"

namespace vz::api {

inline constexpr std::string_view kApiLogTarget = "vz_api";

// Events and sentences of the start-up and the Api's services.
inline constexpr std::string_view kSecretsNotOpened =
    "the access secrets could not be opened: no PIN, invite, app password or media key works";
inline constexpr std::string_view kSecretsNoPlace = "the access secrets have no place to be kept";
inline constexpr std::string_view kSecretsUnreadable = "the access secrets can't be read: {}";
inline constexpr std::string_view kModelFound = "identification model found";
inline constexpr std::string_view kModelNotRemembered =
    "the model given at start could not be remembered";
inline constexpr std::string_view kPageDeviceLabel = "A browser on this computer";
inline constexpr std::string_view kThisComputerLabel = "This computer";
inline constexpr std::string_view kModelDirKey = "model.dir";
inline constexpr std::string_view kModelTierKey = "model.tier";
inline constexpr std::string_view kClockSeenKey = "access.clock_seen";
inline constexpr std::string_view kSecretsFolderPrefix = "vz-secrets-";

// The per-caller cache is emptied whole once it holds more texts than this.
inline constexpr std::size_t kPerCallerCacheLimit = 200'000;

// The identification model to use.
struct ModelChoice {
    std::filesystem::path folder;
    std::string fp_tier;     // "standard" or "lite"
    std::string names_tier;  // "meta-standard" or "meta-lite"
    friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

class Api {
  public:
    // Builds the Api from the opened, migrated library.
    static ApiResult<std::shared_ptr<Api>> open(store::Db db);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // ---- Store access ----
    WriteConnection& write() { return write_; }
    ReadPool& read_pool() { return read_pool_; }
    ApiResult<ReadConnection> read() { return take_read_connection(read_pool_, write_); }
    const std::string& library_id() const { return library_id_; }

    // ---- Places ----
    // The folder that holds the library database; none in memory.
    const std::optional<std::filesystem::path>& data_folder() const { return data_folder_; }
    std::optional<std::filesystem::path> covers_folder() const;
    std::optional<std::filesystem::path> placeholders_folder() const;
    std::optional<std::filesystem::path> scans_dir() const;
    void set_temp_folder(std::filesystem::path folder);
    std::optional<std::filesystem::path> temp_folder() const;
    void set_playback_url(std::string url);
    std::optional<std::string> playback_url() const;

    // ---- Time ----
    // Milliseconds since 1970 by the program's clock; 0 before 1970.
    std::int64_t now_ms() const;
    // The access clock: none until a reading was kept.
    std::optional<std::int64_t> access_clock_ms();

    // ---- Callers ----
    // The caller of this computer's own app as start-up built it.
    const Caller& start_caller() const { return local_caller_; }
    // The caller of this computer's own app, resolved now; the default
    // caller of the app connection when the access list cannot be read.
    Caller local_caller();
    // The caller of a connection, resolved now (never fails).
    Caller resolve(const CallerConnection& connection);
    // What resolving a caller needs of the Api now.
    CallerContext caller_context();
    std::int64_t own_device_id() const { return own_device_id_; }
    std::optional<std::int64_t> everything_view_id() const { return everything_view_; }

    // ---- Call state ----
    void set_person_at_computer(bool chosen, std::int64_t person_id, std::int64_t time);
    PersonAtComputer person_at_computer() const { return person_.get(); }
    void refresh_person_at_computer(std::int64_t now) { person_.refresh(now); }
    void note_device_seen(std::int64_t device_id);
    void note_app_password_used(std::int64_t app_password_id);
    void flush_last_seen(bool force);
    const LastSeen& last_seen() const { return last_seen_; }

    // ---- Secrets ----
    // The media secret as text (its bytes in lower-case hex); none without.
    std::optional<std::string> media_secret() const;
    // The access secrets, opened now when they are not yet open.
    ApiResult<std::shared_ptr<store::AccessSecrets>> access_secrets();

    // ---- Call bookkeeping ----
    void stamp_last_edit();
    // The monotonic time (µs) of the last successful edit.
    std::int64_t last_edit_us() const;
    // Adds texts to a caller's remembered set (emptied whole past 200,000).
    void remember_for_caller(std::uint64_t key, std::span<const std::string> texts);
    bool caller_remembers(std::uint64_t key, std::string_view text) const;
    std::size_t remembered_count() const;
    // PRAGMA shrink_memory on every idle connection; busy ones are skipped.
    void shrink_memory();
    // The monotonic time (µs) of the last shrink by the call entry, and its reset.
    std::int64_t shrink_instant_us() const;
    void set_shrink_instant_us(std::int64_t at);

    // ---- Identification model ----
    void set_model(std::optional<ModelChoice> model);
    std::optional<ModelChoice> model() const;
    // Keeps the model given at start in the settings, unless one is chosen there.
    void remember_start_model(const std::filesystem::path& folder, std::string_view tier);

    // ---- Small services ----
    // This computer's page device, made on first need.
    ApiResult<std::int64_t> page_device_id();

    // The memory trimmer the timed path marks its calls on; none when its
    // thread could not be started.
    core::MemoryTrimmer* trimmer() { return trimmer_ ? &*trimmer_ : nullptr; }

    // ---- Jobs and handlers ----
    const std::shared_ptr<JobCache>& job_cache() const { return job_cache_; }
    StageCountCache& stage_counts() { return stage_counts_; }
    HandlerRegistry& handlers() { return handlers_; }
    const HandlerRegistry& handlers() const { return handlers_; }

  private:
    Api(store::Db db, std::optional<std::filesystem::path> db_path,
        std::shared_ptr<store::AccessSecrets> secrets,
        std::optional<std::filesystem::path> secrets_folder, std::optional<std::int64_t> kept);

    WriteConnection write_;
    ReadPool read_pool_;
    std::string library_id_;
    std::optional<std::filesystem::path> data_folder_;

    mutable std::mutex temp_folder_mutex_;
    std::optional<std::filesystem::path> temp_folder_;
    mutable std::mutex playback_url_mutex_;
    std::optional<std::string> playback_url_;

    SecretsSlot secrets_;
    AccessClock clock_;
    mutable std::mutex media_mutex_;
    std::optional<std::string> media_secret_;

    Caller local_caller_;
    std::int64_t own_device_id_ = 0;
    std::optional<std::int64_t> everything_view_;
    std::uint8_t mode_ = 0;

    PersonAtComputerSlot person_;
    LastSeen last_seen_;

    mutable std::mutex last_edit_mutex_;
    std::int64_t last_edit_us_ = 0;
    mutable std::mutex shrink_mutex_;
    std::int64_t shrink_us_ = 0;

    mutable std::mutex remembered_mutex_;
    std::unordered_map<std::uint64_t, std::unordered_set<std::string>> remembered_;

    mutable std::mutex model_mutex_;
    std::optional<ModelChoice> model_;

    std::optional<core::MemoryTrimmer> trimmer_;
    std::shared_ptr<JobCache> job_cache_;
    StageCountCache stage_counts_;
    HandlerRegistry handlers_;
};

// Milliseconds since 1970 by the wall clock, 0 before 1970.
std::int64_t api_now_ms();

}  // namespace vz::api
