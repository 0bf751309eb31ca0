// Parsing and writing throughput of vz-json beside nlohmann::json 3.11 over three
// kinds of JSON the program meets: MusicBrainz release answers (50-500 KiB), API
// answers of a few thousand album rows, and small group messages. Also reading
// records straight from text. Run a Release build; compare the bytes_per_second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "vz-json/json.h"
#include "vz-json/record.h"

namespace {

using namespace vz::json;

std::string uuid(std::mt19937_64& rng) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            s += '-';
        else
            s += hex[rng() & 15];
    }
    return s;
}

std::string word(std::mt19937_64& rng) {
    static const char* words[] = {"Love",    "Night", "Blue",  "Song",     "Über",
                                  "Café",    "Dream", "Heart", "“Quoted”", "Rock & Roll",
                                  "l’amour", "River", "Fire",  "Moon",     "Après",
                                  "Stone",   "The",   "of",    "a"};
    return words[rng() % (sizeof words / sizeof *words)];
}

std::string title(std::mt19937_64& rng) {
    std::string t = word(rng);
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
        t.push_back(' ');
        t.append(word(rng));
    }
    return t;
}

JsonValue credit(std::mt19937_64& rng) {
    JsonValue artist = JsonValue::object();
    artist.set("id", uuid(rng));
    artist.set("name", title(rng));
    artist.set("sort-name", title(rng));
    artist.set("disambiguation", "");
    artist.set("type", "Group");
    artist.set("type-id", uuid(rng));
    JsonValue c = JsonValue::object();
    c.set("name", title(rng));
    c.set("joinphrase", "");
    c.set("artist", std::move(artist));
    JsonValue list = JsonValue::array();
    list.push(std::move(c));
    return list;
}

// A MusicBrainz release lookup answer with media, tracks and recordings.
std::string musicbrainz_release(std::mt19937_64& rng, int tracks) {
    JsonValue r = JsonValue::object();
    r.set("id", uuid(rng));
    r.set("title", title(rng));
    r.set("status", "Official");
    r.set("status-id", uuid(rng));
    r.set("quality", "normal");
    r.set("date", "1999-05-17");
    r.set("country", "GB");
    r.set("barcode", "5099749452325");
    r.set("packaging", "Jewel Case");
    r.set("disambiguation", "");
    r.set("artist-credit", credit(rng));
    JsonValue events = JsonValue::array();
    JsonValue ev = JsonValue::object();
    ev.set("date", "1999-05-17");
    JsonValue area = JsonValue::object();
    area.set("id", uuid(rng));
    area.set("name", "United Kingdom");
    area.set("iso-3166-1-codes", JsonValue::array());
    ev.set("area", std::move(area));
    events.push(std::move(ev));
    r.set("release-events", std::move(events));
    JsonValue cover = JsonValue::object();
    cover.set("artwork", true);
    cover.set("count", 3);
    cover.set("front", true);
    cover.set("back", false);
    cover.set("darkened", false);
    r.set("cover-art-archive", std::move(cover));
    JsonValue media = JsonValue::array();
    int discs = 1 + tracks / 40;
    for (int d = 0; d < discs; ++d) {
        JsonValue m = JsonValue::object();
        m.set("position", d + 1);
        m.set("format", "CD");
        m.set("title", "");
        m.set("track-offset", 0);
        JsonValue list = JsonValue::array();
        for (int t = 0; t < tracks / discs; ++t) {
            JsonValue rec = JsonValue::object();
            rec.set("id", uuid(rng));
            rec.set("title", title(rng));
            rec.set("length", static_cast<int>(120000 + rng() % 300000));
            rec.set("video", false);
            rec.set("disambiguation", "");
            rec.set("first-release-date", "1999-05-17");
            rec.set("artist-credit", credit(rng));
            JsonValue isrcs = JsonValue::array();
            std::string isrc = "GBAYE9900";
            isrc.append(std::to_string(t));
            isrcs.push(isrc);
            rec.set("isrcs", std::move(isrcs));
            JsonValue tr = JsonValue::object();
            tr.set("id", uuid(rng));
            tr.set("number", std::to_string(t + 1));
            tr.set("position", t + 1);
            tr.set("title", title(rng));
            tr.set("length", static_cast<int>(120000 + rng() % 300000));
            tr.set("artist-credit", credit(rng));
            tr.set("recording", std::move(rec));
            list.push(std::move(tr));
        }
        m.set("track-count", static_cast<int>(list.size()));
        m.set("tracks", std::move(list));
        media.push(std::move(m));
    }
    r.set("media", std::move(media));
    JsonValue rg = JsonValue::object();
    rg.set("id", uuid(rng));
    rg.set("title", title(rng));
    rg.set("primary-type", "Album");
    rg.set("secondary-types", JsonValue::array());
    rg.set("first-release-date", "1999-05-17");
    r.set("release-group", std::move(rg));
    // The service writes pretty text.
    std::string compact = json_value_to_string(r);
    return nlohmann::json::parse(compact).dump(2);
}

struct AlbumRow {
    std::int64_t id = 0;
    std::string title;
    std::string artist;
    std::optional<std::int32_t> year;
    std::optional<std::string> release;
    std::uint32_t tracks = 0;
    std::uint64_t duration_ms = 0;
    std::uint64_t bytes = 0;
    float rating = 0;
    bool explicit_ = false;
    std::vector<std::string> formats;
    std::optional<std::string> cover;
    static auto json_record() {
        return record<AlbumRow>(
            "AlbumRow", field("id", &AlbumRow::id), field("title", &AlbumRow::title),
            field("artist", &AlbumRow::artist), field("year", &AlbumRow::year),
            field("release", &AlbumRow::release), field("tracks", &AlbumRow::tracks),
            field("duration_ms", &AlbumRow::duration_ms), field("bytes", &AlbumRow::bytes),
            field("rating", &AlbumRow::rating), field("explicit", &AlbumRow::explicit_),
            field("formats", &AlbumRow::formats), field("cover", &AlbumRow::cover));
    }
};

struct AlbumPage {
    std::vector<AlbumRow> rows;
    std::uint64_t total = 0;
    static auto json_record() {
        return record<AlbumPage>("AlbumPage", field("rows", &AlbumPage::rows),
                                 field("total", &AlbumPage::total));
    }
};

std::string album_rows(std::mt19937_64& rng, int n) {
    AlbumPage page;
    for (int i = 0; i < n; ++i) {
        AlbumRow row;
        row.id = i + 1;
        row.title = title(rng);
        row.artist = title(rng);
        if (rng() % 4) row.year = static_cast<std::int32_t>(1950 + rng() % 75);
        if (rng() % 2) row.release = uuid(rng);
        row.tracks = static_cast<std::uint32_t>(1 + rng() % 20);
        row.duration_ms = 600000 + rng() % 4000000;
        row.bytes = 30000000 + rng() % 900000000;
        row.rating = static_cast<float>(rng() % 100) / 20.0f;
        row.explicit_ = rng() % 7 == 0;
        row.formats = {"flac"};
        if (rng() % 3 == 0) row.formats.push_back("mp3");
        if (rng() % 2) {
            std::string cover = "/_covers/";
            cover.append(uuid(rng));
            cover.append(".jpg");
            row.cover = cover;
        }
        page.rows.push_back(std::move(row));
    }
    page.total = static_cast<std::uint64_t>(n);
    return json_value_to_string(*to_json_value(page));
}

// Group messages.
enum class Status { idle, no_clock, paused, starting, in_step, nudging, leader_lost, catching_up };
auto json_enum(Status) {
    return enumeration<Status>("Status", "idle", "no_clock", "paused", "starting", "in_step",
                               "nudging", "leader_lost", "catching_up");
}
struct Report {
    std::optional<std::int64_t> error_us;
    float nudge_ppm = 0;
    std::optional<std::int64_t> offset_us;
    std::optional<std::int64_t> uncertainty_us;
    std::optional<std::int64_t> rtt_us;
    std::int64_t delay_us = 0;
    static auto json_record() {
        return record<Report>(
            "Report", field("error_us", &Report::error_us), field("nudge_ppm", &Report::nudge_ppm),
            field("offset_us", &Report::offset_us),
            field("uncertainty_us", &Report::uncertainty_us), field("rtt_us", &Report::rtt_us),
            field("delay_us", &Report::delay_us).defaulted());
    }
};
struct StatusMsg {
    Status status = Status::idle;
    bool cant = false;
    std::optional<Report> report;
    static auto json_record() {
        return record<StatusMsg>("Status", field("status", &StatusMsg::status),
                                 field("cant", &StatusMsg::cant),
                                 field("report", &StatusMsg::report).defaulted());
    }
};
struct ClockAnswer {
    std::int64_t t1 = 0, t2 = 0, t3 = 0;
    static auto json_record() {
        return record<ClockAnswer>("ClockAnswer", field("t1", &ClockAnswer::t1),
                                   field("t2", &ClockAnswer::t2), field("t3", &ClockAnswer::t3));
    }
};
struct Heartbeat {
    static auto json_record() { return record<Heartbeat>("Heartbeat"); }
};
struct Msg {
    std::variant<StatusMsg, ClockAnswer, Heartbeat> value;
    static auto json_family() {
        return family<Msg>("Msg", "msg", &Msg::value, "status", "clock_answer", "heartbeat");
    }
};

std::vector<std::string> group_messages(std::mt19937_64& rng, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        Msg m;
        switch (i % 3) {
            case 0: {
                StatusMsg s;
                s.status = Status::in_step;
                Report r;
                r.error_us = static_cast<std::int64_t>(rng() % 2000) - 1000;
                r.nudge_ppm = static_cast<float>(rng() % 1000) / 10.0f;
                r.offset_us = static_cast<std::int64_t>(rng() % 100000);
                r.uncertainty_us = 300;
                r.rtt_us = 4200;
                s.report = r;
                m.value = s;
                break;
            }
            case 1:
                m.value = ClockAnswer{static_cast<std::int64_t>(rng() >> 12),
                                      static_cast<std::int64_t>(rng() >> 12),
                                      static_cast<std::int64_t>(rng() >> 12)};
                break;
            default:
                m.value = Heartbeat{};
        }
        out.push_back(*to_json_text(m));
    }
    return out;
}

// A subset of the release that the catalogue reads: unknown keys skipped.
struct MbRecording {
    std::string id;
    std::string title;
    std::optional<std::uint32_t> length;
    static auto json_record() {
        return record<MbRecording>("Recording", field("id", &MbRecording::id),
                                   field("title", &MbRecording::title),
                                   field("length", &MbRecording::length));
    }
};
struct MbTrack {
    std::string id;
    std::uint32_t position = 0;
    std::string title;
    MbRecording recording;
    static auto json_record() {
        return record<MbTrack>(
            "Track", field("id", &MbTrack::id), field("position", &MbTrack::position),
            field("title", &MbTrack::title), field("recording", &MbTrack::recording));
    }
};
struct MbMedium {
    std::uint32_t position = 0;
    std::optional<std::string> format;
    std::vector<MbTrack> tracks;
    static auto json_record() {
        return record<MbMedium>("Medium", field("position", &MbMedium::position),
                                field("format", &MbMedium::format),
                                field("tracks", &MbMedium::tracks).defaulted());
    }
};
struct MbRelease {
    std::string id;
    std::string title;
    std::optional<std::string> date;
    std::optional<std::string> country;
    std::vector<MbMedium> media;
    static auto json_record() {
        return record<MbRelease>("Release", field("id", &MbRelease::id),
                                 field("title", &MbRelease::title), field("date", &MbRelease::date),
                                 field("country", &MbRelease::country),
                                 field("media", &MbRelease::media).defaulted());
    }
};

struct Corpus {
    std::vector<std::string> releases;
    std::string albums;
    std::vector<std::string> messages;
    std::size_t release_bytes = 0;
    std::size_t message_bytes = 0;
};

const Corpus& corpus() {
    static const Corpus c = [] {
        Corpus c;
        std::mt19937_64 rng(42);
        for (int tracks : {40, 120, 300, 500})
            c.releases.push_back(musicbrainz_release(rng, tracks));
        for (const auto& r : c.releases) c.release_bytes += r.size();
        c.albums = album_rows(rng, 3000);
        c.messages = group_messages(rng, 3000);
        for (const auto& m : c.messages) c.message_bytes += m.size();
        return c;
    }();
    return c;
}

void Releases_ParseValue_vz(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& r : c.releases) benchmark::DoNotOptimize(parse_json_text(r));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.release_bytes));
}
void Releases_ParseValue_nlohmann(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& r : c.releases) benchmark::DoNotOptimize(nlohmann::json::parse(r));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.release_bytes));
}
void Releases_ReadRecord_vz(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& r : c.releases) benchmark::DoNotOptimize(read_json_text<MbRelease>(r));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.release_bytes));
}
void Releases_Write_vz(benchmark::State& state) {
    const auto& c = corpus();
    std::vector<JsonValue> values;
    std::size_t bytes = 0;
    for (const auto& r : c.releases) {
        values.push_back(*parse_json_text(r));
        bytes += json_value_to_string(values.back()).size();
    }
    for (auto _ : state)
        for (const auto& v : values) benchmark::DoNotOptimize(json_value_to_string(v));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
void Releases_Write_nlohmann(benchmark::State& state) {
    const auto& c = corpus();
    std::vector<nlohmann::json> values;
    std::size_t bytes = 0;
    for (const auto& r : c.releases) {
        values.push_back(nlohmann::json::parse(r));
        bytes += values.back().dump().size();
    }
    for (auto _ : state)
        for (const auto& v : values) benchmark::DoNotOptimize(v.dump());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Albums_ParseValue_vz(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) benchmark::DoNotOptimize(parse_json_text(c.albums));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.albums.size()));
}
void Albums_ParseValue_nlohmann(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(c.albums));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.albums.size()));
}
void Albums_ReadRecord_vz(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state) benchmark::DoNotOptimize(read_json_text<AlbumPage>(c.albums));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.albums.size()));
}
void Albums_Write_vz(benchmark::State& state) {
    const auto& c = corpus();
    JsonValue v = *parse_json_text(c.albums);
    for (auto _ : state) benchmark::DoNotOptimize(json_value_to_string(v));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.albums.size()));
}
void Albums_Write_nlohmann(benchmark::State& state) {
    const auto& c = corpus();
    nlohmann::json v = nlohmann::json::parse(c.albums);
    for (auto _ : state) benchmark::DoNotOptimize(v.dump());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.albums.size()));
}
void Albums_BuildAndWrite_vz(benchmark::State& state) {
    const auto& c = corpus();
    AlbumPage page = *read_json_text<AlbumPage>(c.albums);
    for (auto _ : state) benchmark::DoNotOptimize(json_value_to_string(*to_json_value(page)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.albums.size()));
}

void Messages_ParseValue_vz(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& m : c.messages) benchmark::DoNotOptimize(parse_json_bytes(m));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.message_bytes));
}
void Messages_ParseValue_nlohmann(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& m : c.messages) benchmark::DoNotOptimize(nlohmann::json::parse(m));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.message_bytes));
}
void Messages_ReadRecord_vz(benchmark::State& state) {
    const auto& c = corpus();
    for (auto _ : state)
        for (const auto& m : c.messages) benchmark::DoNotOptimize(read_json_bytes<Msg>(m));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.message_bytes));
}
void Messages_Write_vz(benchmark::State& state) {
    const auto& c = corpus();
    std::vector<JsonValue> values;
    for (const auto& m : c.messages) values.push_back(*parse_json_text(m));
    for (auto _ : state)
        for (const auto& v : values) benchmark::DoNotOptimize(json_value_to_string(v));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.message_bytes));
}
void Messages_Write_nlohmann(benchmark::State& state) {
    const auto& c = corpus();
    std::vector<nlohmann::json> values;
    for (const auto& m : c.messages) values.push_back(nlohmann::json::parse(m));
    for (auto _ : state)
        for (const auto& v : values) benchmark::DoNotOptimize(v.dump());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.message_bytes));
}

BENCHMARK(Releases_ParseValue_vz);
BENCHMARK(Releases_ParseValue_nlohmann);
BENCHMARK(Releases_ReadRecord_vz);
BENCHMARK(Releases_Write_vz);
BENCHMARK(Releases_Write_nlohmann);
BENCHMARK(Albums_ParseValue_vz);
BENCHMARK(Albums_ParseValue_nlohmann);
BENCHMARK(Albums_ReadRecord_vz);
BENCHMARK(Albums_Write_vz);
BENCHMARK(Albums_Write_nlohmann);
BENCHMARK(Albums_BuildAndWrite_vz);
BENCHMARK(Messages_ParseValue_vz);
BENCHMARK(Messages_ParseValue_nlohmann);
BENCHMARK(Messages_ReadRecord_vz);
BENCHMARK(Messages_Write_vz);
BENCHMARK(Messages_Write_nlohmann);

}  // namespace

BENCHMARK_MAIN();
