#include "vz-api/api.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "vz-api/status.h"
#include "vz-api/transaction.h"
#include "vz-core/clock.h"
#include "vz-core/codes.h"
#include "vz-log/log.h"
#include "vz-store/devices.h"
#include "vz-store/jobs.h"
#include "vz-store/library_rows.h"
#include "vz-store/people.h"
#include "vz-store/settings.h"

namespace vz::api {

namespace {

constexpr log::Target kLog{kApiLogTarget};

std::string hex_of(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

// The media secret's bytes, made with 32 random bytes the first time; on the
// secrets' own connection under their lock, in one transaction.
store::StoreResult<std::vector<std::uint8_t>> load_or_make_media_secret(
    store::AccessSecrets& secrets) {
    auto guard = secrets.lock();
    return store::secrets_transaction(
        guard.conn(), [](store::Connection& conn) -> store::StoreResult<std::vector<std::uint8_t>> {
            auto found = store::query_one(
                conn, "SELECT secret FROM media WHERE id = 1", {},
                [](const store::Row& row) { return store::sql_column_blob(row, 0); });
            if (found) return std::move(*found);
            if (!found.error().is_no_rows()) {
                return std::unexpected(store::StoreError(std::move(found.error())));
            }
            std::vector<std::uint8_t> bytes(32);
            core::fill_random_bytes(bytes);
            auto put = store::execute_statement(
                conn, "INSERT INTO media (id, secret) VALUES (1, ?1)", {store::SqlValue(bytes)});
            if (!put) return std::unexpected(store::StoreError(std::move(put.error())));
            return bytes;
        });
}

std::optional<std::filesystem::path> private_secrets_folder() {
    std::array<std::uint8_t, 8> bytes{};
    core::fill_random_bytes(bytes);
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::nullopt;
    auto folder = base / (std::string(kSecretsFolderPrefix) + hex_of(bytes));
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::nullopt;
    return folder;
}

std::string computer_label() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) == 0 && name[0] != '\0') {
        return std::string(name.data());
    }
    return std::string(kThisComputerLabel);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

struct LocalFacts {
    std::int64_t own_device = 0;
    std::optional<std::int64_t> everything_view;
    std::optional<std::int64_t> clock_seen;
};

}  // namespace

std::int64_t api_now_ms() {
    return std::max<std::int64_t>(core::now_ms(), 0);
}

Api::Api(store::Db db, std::optional<std::filesystem::path> db_path,
         std::shared_ptr<store::AccessSecrets> secrets,
         std::optional<std::filesystem::path> secrets_folder, std::optional<std::int64_t> kept)
    : write_(std::move(db)),
      read_pool_(std::move(db_path)),
      secrets_(std::move(secrets), std::move(secrets_folder)),
      clock_(kept, secrets_),
      local_caller_(new_caller(CallerConnection::app(), 0)),
      job_cache_(std::make_shared<JobCache>(core::network_gate())) {}

Api::~Api() {
    if (job_cache_) job_cache_->ring_work_bell();
}

ApiResult<std::shared_ptr<Api>> Api::open(store::Db db) {
    // Jobs cut off by a crash: asked to pause become paused, the rest interrupted.
    if (auto r = api_write(db, [](store::Db& d) { return store::recover_running_jobs(d); }); !r) {
        return std::unexpected(std::move(r.error()));
    }
    auto id = store::read_or_make_library_id(db);
    if (!id) return std::unexpected(api_error_from_store(id.error()));

    std::optional<std::filesystem::path> data_folder;
    if (db.path() && db.path()->has_parent_path()) data_folder = db.path()->parent_path();
    std::optional<std::filesystem::path> secrets_folder =
        data_folder ? data_folder : private_secrets_folder();

    std::shared_ptr<store::AccessSecrets> secrets;
    std::optional<std::string> media;
    if (secrets_folder) {
        auto opened = store::AccessSecrets::open(*secrets_folder);
        if (opened) {
            secrets = *opened;
            if (auto bytes = load_or_make_media_secret(*secrets)) media = hex_of(*bytes);
        } else {
            kLog.warn(kSecretsNotOpened, {{"error", opened.error().text()}});
        }
    } else {
        kLog.warn(kSecretsNotOpened, {{"error", kSecretsNoPlace}});
    }

    auto facts = api_write(db, [](store::Db& d) -> store::StoreResult<LocalFacts> {
        const char* user = std::getenv("USER");
        if (user == nullptr || *user == '\0') user = std::getenv("USERNAME");
        if (user != nullptr && *user != '\0') {
            if (auto r = store::name_owner_if_unnamed(d, user); !r)
                return std::unexpected(r.error());
        }
        LocalFacts f;
        auto window = store::find_window_device(d);
        if (!window) return std::unexpected(std::move(window.error()));
        if (*window) {
            f.own_device = (*window)->id;
            if ((*window)->label.empty()) {
                if (auto r = store::rename_device(d, f.own_device, computer_label()); !r) {
                    return std::unexpected(r.error());
                }
            }
        }
        auto seen = d.setting(kClockSeenKey);
        if (!seen) return std::unexpected(std::move(seen.error()));
        if (*seen) f.clock_seen = parse_i64(**seen);
        auto view = store::find_everything_view_id(d);
        if (!view) return std::unexpected(std::move(view.error()));
        f.everything_view = *view;
        return f;
    });
    if (!facts) return std::unexpected(std::move(facts.error()));

    // The access clock: the kept reading of the secrets, raised to the
    // reading the library last saw; none until one of them exists, and
    // none without secrets.
    std::optional<std::int64_t> kept;
    if (secrets) {
        if (auto read = store::read_kept_clock(*secrets)) {
            kept = *read;
            if (facts->clock_seen) kept = std::max(kept.value_or(0), *facts->clock_seen);
        }
    }

    std::optional<std::filesystem::path> db_path = db.path();
    std::shared_ptr<Api> api(
        new Api(std::move(db), db_path, std::move(secrets), secrets_folder, kept));
    api->library_id_ = std::move(*id);
    api->data_folder_ = data_folder;
    api->media_secret_ = std::move(media);
    api->own_device_id_ = facts->own_device;
    api->everything_view_ = facts->everything_view;
    register_core_methods(api->handlers_);
    api->local_caller_ = api->local_caller();
    api->last_edit_us_ = core::monotonic_us();
    api->shrink_us_ = api->last_edit_us_;
    api->trimmer_.emplace(core::start_memory_trimmer(core::kTrimmerIdleTime));
    if (!api->trimmer_->has_thread()) api->trimmer_.reset();

    // The identification model: the chosen folder when it holds a model, else
    // the data folder's "model".
    std::optional<std::string> dir;
    std::optional<std::string> tier;
    {
        auto guard = api->write_.lock();
        if (auto r = guard->setting(kModelDirKey); r) dir = *r;
        if (auto r = guard->setting(kModelTierKey); r) tier = *r;
    }
    std::optional<std::filesystem::path> folder;
    if (dir && std::filesystem::exists(std::filesystem::path(*dir) / "current.json")) {
        folder = std::filesystem::path(*dir);
    } else if (data_folder && std::filesystem::exists(*data_folder / "model" / "current.json")) {
        folder = *data_folder / "model";
    }
    if (folder) {
        bool standard = tier && *tier == "standard";
        ModelChoice choice{*folder, standard ? "standard" : "lite",
                           standard ? "meta-standard" : "meta-lite"};
        kLog.info(kModelFound, {{"model", folder->string()}, {"fp", choice.fp_tier}});
        api->set_model(std::move(choice));
    }
    return api;
}

std::optional<std::filesystem::path> Api::covers_folder() const {
    if (!data_folder_) return std::nullopt;
    return *data_folder_ / "art" / "covers";
}

std::optional<std::filesystem::path> Api::placeholders_folder() const {
    if (!data_folder_) return std::nullopt;
    return *data_folder_ / "art" / "placeholders";
}

std::optional<std::filesystem::path> Api::scans_dir() const {
    if (!data_folder_) return std::nullopt;
    return *data_folder_ / "art" / "scans";
}

void Api::set_temp_folder(std::filesystem::path folder) {
    std::lock_guard lock(temp_folder_mutex_);
    temp_folder_ = std::move(folder);
}

std::optional<std::filesystem::path> Api::temp_folder() const {
    std::lock_guard lock(temp_folder_mutex_);
    return temp_folder_;
}

void Api::set_playback_url(std::string url) {
    std::lock_guard lock(playback_url_mutex_);
    playback_url_ = std::move(url);
}

std::optional<std::string> Api::playback_url() const {
    std::lock_guard lock(playback_url_mutex_);
    return playback_url_;
}

std::int64_t Api::now_ms() const {
    return api_now_ms();
}

std::optional<std::int64_t> Api::access_clock_ms() {
    return clock_.reading(now_ms());
}

CallerContext Api::caller_context() {
    CallerContext context;
    context.mode = mode_;
    context.own_device_id = own_device_id_;
    context.everything_view = everything_view_;
    context.access_clock = access_clock_ms();
    PersonAtComputer person = person_.get();
    if (person_at_computer_counts(person, context.access_clock)) {
        context.manager.person = person.person_id;
        context.manager.since_ms = person.time;
    }
    return context;
}

Caller Api::resolve(const CallerConnection& connection) {
    auto read = this->read();
    if (!read) return new_caller(connection, mode_);
    return resolve_caller(read->db(), caller_context(), connection);
}

Caller Api::local_caller() {
    return resolve(CallerConnection::app());
}

void Api::set_person_at_computer(bool chosen, std::int64_t person_id, std::int64_t time) {
    person_.set(chosen, person_id, time);
}

void Api::note_device_seen(std::int64_t device_id) {
    last_seen_.note_device_seen(device_id, now_ms(), write_);
}

void Api::note_app_password_used(std::int64_t app_password_id) {
    last_seen_.note_app_password_used(app_password_id, now_ms());
}

void Api::flush_last_seen(bool force) {
    last_seen_.flush(write_, force);
}

std::optional<std::string> Api::media_secret() const {
    std::lock_guard lock(media_mutex_);
    return media_secret_;
}

ApiResult<std::shared_ptr<store::AccessSecrets>> Api::access_secrets() {
    if (!secrets_.folder() && !secrets_.current()) {
        return std::unexpected(refused(std::string(kSecretsNoPlace), ErrorCode::Unreadable));
    }
    auto opened = secrets_.open_on_need();
    if (!opened) {
        return std::unexpected(
            refused(fmt::format(fmt::runtime(kSecretsUnreadable), opened.error().text()),
                    ErrorCode::Unreadable));
    }
    return *opened;
}

void Api::stamp_last_edit() {
    std::lock_guard lock(last_edit_mutex_);
    last_edit_us_ = core::monotonic_us();
}

std::int64_t Api::last_edit_us() const {
    std::lock_guard lock(last_edit_mutex_);
    return last_edit_us_;
}

void Api::remember_for_caller(std::uint64_t key, std::span<const std::string> texts) {
    std::lock_guard lock(remembered_mutex_);
    std::size_t total = 0;
    for (const auto& [k, set] : remembered_) total += set.size();
    if (total > kPerCallerCacheLimit && !remembered_.empty()) remembered_.clear();
    auto& set = remembered_[key];
    set.reserve(set.size() + (set.empty() ? texts.size() : texts.size() / 2));
    for (const auto& t : texts) set.insert(t);
}

bool Api::caller_remembers(std::uint64_t key, std::string_view text) const {
    std::lock_guard lock(remembered_mutex_);
    auto it = remembered_.find(key);
    return it != remembered_.end() && it->second.contains(std::string(text));
}

std::size_t Api::remembered_count() const {
    std::lock_guard lock(remembered_mutex_);
    std::size_t total = 0;
    for (const auto& [k, set] : remembered_) total += set.size();
    return total;
}

void Api::shrink_memory() {
    read_pool_.shrink();
    if (auto guard = write_.try_lock()) store::shrink_store_memory(guard->db());
}

std::int64_t Api::shrink_instant_us() const {
    std::lock_guard lock(shrink_mutex_);
    return shrink_us_;
}

void Api::set_shrink_instant_us(std::int64_t at) {
    std::lock_guard lock(shrink_mutex_);
    shrink_us_ = at;
}

void Api::set_model(std::optional<ModelChoice> model) {
    std::lock_guard lock(model_mutex_);
    model_ = std::move(model);
}

std::optional<ModelChoice> Api::model() const {
    std::lock_guard lock(model_mutex_);
    return model_;
}

void Api::remember_start_model(const std::filesystem::path& folder, std::string_view tier) {
    std::error_code ec;
    if (!std::filesystem::exists(folder / "current.json", ec)) return;
    auto guard = write_.lock();
    auto chosen = guard->setting(kModelDirKey);
    if (chosen && *chosen) return;
    std::string keep = tier == "standard" ? "standard" : "lite";
    auto written = api_write(guard.db(), [&](store::Db& db) -> store::StoreResult<void> {
        if (auto r = store::write_setting(db, kModelDirKey, folder.string()); !r) return r;
        return store::write_setting(db, kModelTierKey, keep);
    });
    if (!written) kLog.warn(kModelNotRemembered, {{"error", written.error().message}});
}

ApiResult<std::int64_t> Api::page_device_id() {
    return api_write(write_, [](store::Db& db) -> store::StoreResult<std::int64_t> {
        auto device = store::ensure_page_device(db, kPageDeviceLabel);
        if (!device) return std::unexpected(std::move(device.error()));
        return device->id;
    });
}

}  // namespace vz::api
