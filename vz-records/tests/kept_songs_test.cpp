#include "vz-records/kept_songs.h"

#include "support.h"

namespace vz::records::kept_songs {
namespace {

using vz::json::JsonValue;

std::optional<vz::store::KeptSongRow> row(std::string_view entry) {
    return read_kept_song_entry("lib-key", *vz::json::parse_json_text(entry));
}

TEST(KeptSongs, MinimalEntry) {
    auto r = row(R"({"file":7,"media":"a/b.flac","size":100,"mime":"audio/flac"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->library, "lib-key");
    EXPECT_EQ(r->file, 7);
    EXPECT_EQ(r->path, "a/b.flac");
    EXPECT_EQ(r->size, 100);
    EXPECT_FALSE(r->duration_ms);
    EXPECT_EQ(r->hash, "");
    EXPECT_EQ(r->format, "");
    EXPECT_EQ(r->meta, R"({"file":7})");
    EXPECT_EQ(r->state, "");
    EXPECT_EQ(r->error, "");
    EXPECT_EQ(r->bytes_done, 0);
    EXPECT_EQ(r->tries, 0);
    EXPECT_FALSE(r->verified);
}

TEST(KeptSongs, EntriesThatGiveNoRow) {
    for (const char* e : {
             R"({"file":7,"path":5,"media":"a.flac","size":1})",
             R"({"file":7.0,"path":"a","size":1})",
             R"({"file":9223372036854775808,"path":"a","size":1})",
             R"({"path":"a","size":1})",
             R"({"file":1,"size":1})",
             R"({"file":1,"path":"a"})",
             R"({"file":1,"path":"a","size":1.5})",
             R"({"file":1,"path":null,"media":"a","size":1})",
             R"([1,"a",1])",
         })
        EXPECT_FALSE(row(e)) << e;
    auto neg = row(R"({"file":-3,"path":"p","size":0})");
    ASSERT_TRUE(neg);
    EXPECT_EQ(neg->file, -3);
}

TEST(KeptSongs, Lengths) {
    struct Row {
        std::string members;
        std::optional<std::int64_t> ms;
    } rows[] = {
        {R"("duration":12.3456)", 12346},
        {R"("duration_ms":9000,"duration":5)", 9000},
        {R"("duration_ms":1.5,"duration":2)", 2000},
        {R"("duration":0.0005)", 1},
        {R"("duration":-0.0005)", -1},
        {R"("duration":1e300)", INT64_MAX},
        {R"("duration":-1e300)", INT64_MIN},
        {R"("duration":"12")", std::nullopt},
        {R"("duration_ms":-4)", -4},
    };
    for (const auto& r : rows) {
        auto got = row(R"({"file":1,"path":"p","size":1,)" + r.members + "}");
        ASSERT_TRUE(got) << r.members;
        EXPECT_EQ(got->duration_ms, r.ms) << r.members;
    }
}

TEST(KeptSongs, ContentHashSources) {
    struct Row {
        std::string members;
        std::string hash;
    } rows[] = {
        {R"("checksum":{"algo":"b3","hex":"ab"},"content_digest":"x:y","hash":"h")", "b3:ab"},
        {R"("checksum":{"algo":"","hex":"ab"},"content_digest":"x:y","hash":"h")", "x:y"},
        {R"("checksum":{"algo":"b3"},"content_digest":"xy","hash":"h")", "h"},
        {R"("content_digest":"nocolon","audio_hash":{"version":2,"xxh3":"00ff"})",
         "audio-xxh3/2:00ff"},
        {R"("audio_hash":{"version":-2,"xxh3":"00ff"})", ""},
        {R"("hash":7)", ""},
    };
    for (const auto& r : rows) {
        auto got = row(R"({"file":1,"path":"p","size":1,)" + r.members + "}");
        ASSERT_TRUE(got) << r.members;
        EXPECT_EQ(got->hash, r.hash) << r.members;
    }
}

TEST(KeptSongs, MetaKeepsTheRest) {
    auto r = row(R"({"title":"T","path":"p","size":1,"file":2,"format":"flac","duration_ms":5,)"
                 R"("checksum":{"algo":"b3","hex":"aa"},"hash":"h","content_digest":"c:d",)"
                 R"("audio_hash":{},"mime":"m","media":"x"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->format, "flac");
    EXPECT_EQ(
        r->meta,
        R"({"checksum":{"algo":"b3","hex":"aa"},"duration_ms":5,"file":2,"format":"flac","title":"T"})");
    auto f = row(R"({"file":1,"path":"p","size":1,"format":3})");
    EXPECT_EQ(f->format, "");
}

TEST(KeptSongs, ListDropsWhatGivesNoRow) {
    auto rows = read_kept_song_list(
        "k",
        *vz::json::parse_json_text(
            R"([{"file":1,"path":"a","size":1},{"file":"x"},7,{"file":2,"path":"b","size":2}])"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].path, "b");
    EXPECT_TRUE(read_kept_song_list("k", JsonValue::object()).empty());
}

}  // namespace
}  // namespace vz::records::kept_songs
