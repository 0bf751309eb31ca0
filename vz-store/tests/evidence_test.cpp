#include "vz-store/evidence.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vz-store/tests/content_fixture.h"

namespace vz::store {
namespace {

using namespace testing;

TagAssertion tag(std::string type, std::string key, std::string value) {
    TagAssertion t;
    t.tag_type = std::move(type);
    t.key = std::move(key);
    t.value = std::move(value);
    return t;
}

// Tags as comparable lines.
std::vector<std::string> lines(const std::vector<TagAssertion>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags) {
        out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}", t.tag_type, t.key, t.value,
                                  t.att_picture_type.value_or("-"), t.att_mime_type.value_or("-"),
                                  t.att_size ? std::to_string(*t.att_size) : "-",
                                  t.att_xxh3.value_or("-")));
    }
    return out;
}

Fingerprint fp(std::vector<std::uint32_t> vals, std::string decoder = "ffmpeg") {
    return Fingerprint{"chromaprint", 1, std::move(decoder), 120.0, std::move(vals)};
}

Identification ident(std::string identifier, std::vector<IdCandidate> candidates = {}) {
    return Identification{std::move(identifier), 1, "mb", std::move(candidates)};
}

FileEvidence evidence() {
    FileEvidence e;
    e.properties = AudioProperties{180'000, "flac", 900, 44'100, 2};
    e.tags = {tag("vorbis", "TITLE", "Song"), tag("vorbis", "ARTIST", "Band")};
    e.warnings = {"first", "second"};
    e.fingerprint = fp({1, 2, 3});
    return e;
}

std::int64_t count(Db& db, std::string_view sql, std::int64_t id) {
    auto n = query_one(db, sql, {id}, first_i64);
    EXPECT_TRUE(n);
    return n ? *n : -1;
}

TEST(ContentEvidence, NoAnalysisMeansNoEvidence) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 10);
    ASSERT_TRUE(execute_statement(db,
                                  "INSERT INTO fingerprints (content_id, algorithm, version, "
                                  "decoder, seconds, vals) VALUES (?1, 'c', 1, 'd', 1.0, x'00')",
                                  {c}));
    EXPECT_FALSE(expect_ok(read_content_evidence(db, c)).has_value());
    auto tags = expect_ok(read_content_tags(db, c));
    EXPECT_TRUE(tags.first.empty());
    EXPECT_FALSE(tags.second);
}

TEST(ContentEvidence, WrittenEvidenceReadsBack) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c =
        expect_ok(find_or_insert_content(db, 10, ContentDigest(0x0102) << 64 | 7, "probe v1"));
    auto e = evidence();
    TagAssertion pic = tag("id3v2", "APIC", "");
    pic.att_picture_type = "front";
    pic.att_size = 1024;
    pic.att_xxh3 = "abcd";
    e.tags.push_back(pic);
    e.identification = ident("local", {IdCandidate{"rec1", "rel1", "T", "A", "R", 0.1, true},
                                       IdCandidate{"rec2", {}, {}, {}, {}, 0.3, false}});
    e.quality = QualityOutcome(QualityReading{2, 44'100, 19'000.5, true, 0.01, 30, "fine"});
    e.error = "a glitch";
    e.health = Health::Damaged;
    expect_ok(write_evidence(db, c, "probe", 4, e));
    auto ev = expect_ok(read_content_evidence(db, c));
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->analyzer, "probe");
    EXPECT_EQ(ev->analyzer_version, 4u);
    EXPECT_EQ(ev->digest, ContentDigest(0x0102) << 64 | 7);
    EXPECT_EQ(ev->properties, e.properties);
    EXPECT_EQ(ev->identification, e.identification);
    EXPECT_EQ(ev->quality, e.quality);
    EXPECT_EQ(lines(ev->tags), lines(e.tags));
    EXPECT_EQ(ev->warnings, e.warnings);
    EXPECT_EQ(ev->fingerprint, e.fingerprint);
    EXPECT_EQ(ev->error, "a glitch");
    EXPECT_EQ(ev->health, Health::Damaged);
    auto stored =
        query_one(db, "SELECT warnings FROM analyses WHERE content_id = ?1", {c}, first_text);
    EXPECT_EQ(*stored, "first\nsecond");
    auto own = expect_ok(read_content_tags(db, c));
    EXPECT_EQ(lines(own.first), lines(e.tags));
    EXPECT_FALSE(own.second);
}

TEST(ContentEvidence, PropertiesAndWarningsEdges) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 10);
    FileEvidence e;
    expect_ok(write_evidence(db, c, "p", 1, e));
    auto ev = expect_ok(read_content_evidence(db, c));
    EXPECT_EQ(ev->properties, std::nullopt);
    EXPECT_TRUE(ev->warnings.empty());
    EXPECT_TRUE(expect_ok(read_content_tags(db, c)).second);
    auto nulls = query_one(db,
                           "SELECT count(*) FROM analyses WHERE content_id = ?1 AND format IS NULL "
                           "AND duration_ms IS NULL AND bitrate_kbps IS NULL AND sample_rate IS "
                           "NULL AND channels IS NULL AND warnings = ''",
                           {c}, first_i64);
    EXPECT_EQ(*nulls, 1);
    ASSERT_TRUE(
        execute_statement(db, "UPDATE analyses SET channels = 2 WHERE content_id = ?1", {c}));
    EXPECT_EQ(expect_ok(read_content_evidence(db, c))->properties,
              (AudioProperties{{}, {}, {}, {}, 2}));

    struct Case {
        const char* text;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {{"", {}},
                          {"a\r\nb\n", {"a", "b"}},
                          {"a\n\nb", {"a", "", "b"}},
                          {"one", {"one"}},
                          {"a\rb", {"a\rb"}}};
    for (const auto& k : cases) {
        EXPECT_EQ(split_warnings(k.text), k.warnings) << k.text;
        ASSERT_TRUE(execute_statement(db, "UPDATE analyses SET warnings = ?2 WHERE content_id = ?1",
                                      {c, k.text}));
        EXPECT_EQ(expect_ok(read_content_evidence(db, c))->warnings, k.warnings);
    }
}

TEST(ContentEvidence, StoredValuesThatFailOrAreIgnored) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 10, "short digest");
    expect_ok(write_evidence(db, c, "p", 1, evidence()));
    EXPECT_EQ(expect_ok(read_content_evidence(db, c))->digest, std::nullopt);
    EXPECT_EQ(expect_ok(read_content(db, c)).digest, std::nullopt);

    ASSERT_TRUE(execute_statement(
        db, "UPDATE analyses SET bitrate_kbps = 4294967296 WHERE content_id = ?1", {c}));
    auto range = read_content_evidence(db, c);
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().sql()->kind(), SqlErrorKind::OutOfRange);
    ASSERT_TRUE(execute_statement(
        db, "UPDATE analyses SET bitrate_kbps = 1, channels = 300 WHERE content_id = ?1", {c}));
    EXPECT_FALSE(read_content_evidence(db, c));
    ASSERT_TRUE(execute_statement(
        db, "UPDATE analyses SET channels = 2, health = 'OK' WHERE content_id = ?1", {c}));
    auto health = read_content_evidence(db, c);
    ASSERT_FALSE(health);
    EXPECT_EQ(
        health.error().text(),
        "corrupt or unexpected value in the database: health of content " + std::to_string(c));
    EXPECT_FALSE(expect_ok(read_content_tags(db, c)).second);

    ASSERT_TRUE(
        execute_statement(db, "UPDATE analyses SET health = 'ok' WHERE content_id = ?1", {c}));
    ASSERT_TRUE(execute_statement(
        db, "UPDATE fingerprints SET vals = x'01000000020000000300' WHERE content_id = ?1", {c}));
    EXPECT_EQ(expect_ok(read_content_evidence(db, c))->fingerprint->vals,
              (std::vector<std::uint32_t>{1, 2}));
    // An attachment needs both its size and its digest.
    ASSERT_TRUE(execute_statement(
        db, "UPDATE tag_assertions SET att_size = 1024 WHERE content_id = ?1 AND ord = 0", {c}));
    ASSERT_TRUE(execute_statement(
        db,
        "UPDATE tag_assertions SET att_size = 5, att_xxh3 = 'x' WHERE content_id = ?1 AND ord = 1",
        {c}));
    auto tags = expect_ok(read_content_evidence(db, c))->tags;
    EXPECT_FALSE(tags[0].carries_binary_data());
    EXPECT_EQ(tags[1].att_size, 5);
    EXPECT_EQ(tags[1].att_mime_type, std::nullopt);

    auto missing = read_content(db, 999);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
}

TEST(ContentEvidence, ExternalTagsComeFirstByProvider) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto c = make_content(db, 10);
    make_file(db, src, "a.flac", c);
    make_file(db, src, "b.flac", c);
    const std::pair<std::string, std::string> later[] = {{"k0", "v0"}, {"k1", "v1"}};
    const std::pair<std::string, std::string> earlier[] = {{"e0", "w0"}};
    for (const char* path : {"a.flac", "b.flac"}) {
        expect_ok(replace_external_tags(db, src, bytes_of(path), "Zed", later));
        expect_ok(replace_external_tags(db, src, bytes_of(path), "Alpha", earlier));
    }
    FileEvidence e;
    e.tags = {tag("vorbis", "TITLE", "t"), tag("vorbis", "ALBUM", "a")};
    expect_ok(write_evidence(db, c, "p", 1, e));
    auto tags = expect_ok(read_content_evidence(db, c))->tags;
    EXPECT_EQ(lines(tags), lines(std::vector<TagAssertion>{
                               tag("External:Alpha", "e0", "w0"), tag("External:Zed", "k0", "v0"),
                               tag("External:Zed", "k1", "v1"), tag("vorbis", "TITLE", "t"),
                               tag("vorbis", "ALBUM", "a")}));
    EXPECT_EQ(expect_ok(read_content_tags(db, c)).first.size(), 2u);
}

TEST(ExternalTags, ReplaceProvidersAndCommonProvider) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto s1 = make_source(db), s2 = make_source(db, "/other");
    const auto a = make_file(db, s1, "a", std::nullopt);
    const auto b = make_file(db, s1, "b", std::nullopt);
    const auto same_path_other_source = make_file(db, s2, "a", std::nullopt);
    const auto none = make_file(db, s1, "none", std::nullopt);
    const std::pair<std::string, std::string> three[] = {{"1", "x"}, {"2", "y"}, {"3", "z"}};
    const std::pair<std::string, std::string> two[] = {{"4", "p"}, {"5", "q"}};
    expect_ok(replace_external_tags(db, s1, bytes_of("a"), "Great 78 Project", three));
    expect_ok(replace_external_tags(db, s1, bytes_of("a"), "Great 78 Project", two));
    auto rows =
        query_list(db, "SELECT ord || key FROM external_tags WHERE source_id = ?1 ORDER BY ord",
                   {s1}, first_text);
    EXPECT_EQ(*rows, (std::vector<std::string>{"04", "15"}));
    expect_ok(replace_external_tags(db, s1, bytes_of("b"), "Great 78 Project", two));

    const std::int64_t one[] = {a};
    const std::int64_t pair[] = {a, b};
    EXPECT_EQ(expect_ok(common_tag_provider(db, one)), "Great 78 Project");
    EXPECT_EQ(expect_ok(common_tag_provider(db, pair)), "Great 78 Project");
    const std::int64_t with_other[] = {a, same_path_other_source};
    EXPECT_EQ(expect_ok(common_tag_provider(db, with_other)), std::nullopt);
    const std::int64_t with_none[] = {none};
    EXPECT_EQ(expect_ok(common_tag_provider(db, with_none)), std::nullopt);
    EXPECT_EQ(expect_ok(common_tag_provider(db, {})), std::nullopt);

    expect_ok(replace_external_tags(db, s1, bytes_of("a"), "Another", two));
    EXPECT_EQ(expect_ok(list_file_tag_providers(db, a)),
              (std::vector<std::string>{"Another", "Great 78 Project"}));
    EXPECT_EQ(expect_ok(common_tag_provider(db, one)), std::nullopt);
    expect_ok(replace_external_tags(db, s1, bytes_of("a"), "Another", {}));
    EXPECT_EQ(expect_ok(list_file_tag_providers(db, a)),
              (std::vector<std::string>{"Great 78 Project"}));
    EXPECT_TRUE(expect_ok(list_file_tag_providers(db, 999)).empty());
    EXPECT_TRUE(expect_ok(list_file_tag_providers(db, same_path_other_source)).empty());
}

TEST(WriteEvidence, IdentificationKeptOnlyForTheSameFingerprint) {
    struct Case {
        const char* what;
        std::optional<Fingerprint> again;
        bool with_identification;
        const char* identifier_after;  // nullptr: none
    };
    const Case cases[] = {
        {"same values", fp({1, 2, 3}), false, "old"},
        {"same values, other decoder and seconds",
         Fingerprint{"chromaprint", 1, "other", 9, {1, 2, 3}}, false, "old"},
        {"one value differs", fp({1, 2, 4}), false, nullptr},
        {"other version", Fingerprint{"chromaprint", 2, "ffmpeg", 120, {1, 2, 3}}, false, nullptr},
        {"no fingerprint", std::nullopt, false, nullptr},
        {"new identification", fp({1, 2, 3}), true, "new"},
    };
    for (const auto& k : cases) {
        TestLibrary lib;
        auto& db = lib.db();
        const auto c = make_content(db, 10);
        auto first = evidence();
        first.identification = ident("old", {IdCandidate{"r", {}, {}, {}, {}, 0.2, true}});
        expect_ok(write_evidence(db, c, "p", 1, first));
        auto again = evidence();
        again.fingerprint = k.again;
        if (k.with_identification) again.identification = ident("new");
        expect_ok(write_evidence(db, c, "p", 2, again));
        auto ev = expect_ok(read_content_evidence(db, c));
        if (k.identifier_after) {
            ASSERT_TRUE(ev->identification) << k.what;
            EXPECT_EQ(ev->identification->identifier, k.identifier_after) << k.what;
        } else {
            EXPECT_FALSE(ev->identification) << k.what;
            EXPECT_EQ(count(db, "SELECT count(*) FROM id_candidates WHERE ?1 = 0", 0), 0) << k.what;
        }
        EXPECT_EQ(ev->fingerprint, k.again) << k.what;
        EXPECT_EQ(ev->analyzer_version, 2u);
    }
}

TEST(WriteEvidence, QualityIsKeptWithoutANewOne) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 10);
    auto e = evidence();
    e.quality = QualityOutcome(QualityFailed{3, "too short"});
    expect_ok(write_evidence(db, c, "p", 1, e));
    expect_ok(write_evidence(db, c, "p", 2, evidence()));
    EXPECT_EQ(expect_ok(read_content_evidence(db, c))->quality,
              QualityOutcome(QualityFailed{3, "too short"}));
}

TEST(WriteEvidence, FailureLeavesTheEarlierEvidence) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto c = make_content(db, 10);
    expect_ok(write_evidence(db, c, "p", 1, evidence()));
    auto bad = evidence();
    bad.tags.push_back(tag("vorbis", "X", "y"));
    ASSERT_TRUE(execute_batch(db,
                              "CREATE TEMP TRIGGER no_x BEFORE INSERT ON tag_assertions "
                              "WHEN NEW.key = 'X' BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(write_evidence(db, c, "p", 2, bad));
    auto ev = expect_ok(read_content_evidence(db, c));
    EXPECT_EQ(ev->analyzer_version, 1u);
    EXPECT_EQ(ev->tags.size(), 2u);
}

TEST(Identifications, RecordReplacesAndListsWhatNeedsWork) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto a = make_content(db, 10), b = make_content(db, 10), c = make_content(db, 10);
    make_file(db, src, "a", a);
    const auto gone = make_file(db, src, "b", b);
    ASSERT_TRUE(execute_statement(db, "UPDATE files SET available = 0 WHERE id = ?1", {gone}));
    for (auto id : {a, b, c}) expect_ok(write_evidence(db, id, "p", 1, evidence()));
    ASSERT_TRUE(execute_statement(db,
                                  "INSERT INTO fingerprints (content_id, algorithm, version, "
                                  "decoder, seconds, vals) VALUES (?1, 'other', 1, 'd', 1.0, x'')",
                                  {a}));
    expect_ok(record_identification(db, a, ident("local")));
    expect_ok(
        record_identification(db, a, ident("local", {IdCandidate{"r", {}, {}, {}, {}, 0, false}})));
    EXPECT_EQ(count(db, "SELECT count(*) FROM identifications WHERE content_id = ?1", a), 1);
    expect_ok(record_identification(db, b, Identification{"local", 1, "other corpus", {}}));
    EXPECT_EQ(expect_ok(read_content_evidence(db, b))->identification->candidates.size(), 0u);
    EXPECT_EQ(expect_ok(list_contents_needing_identification(db, "local", 1, "mb")),
              (std::vector<std::int64_t>{b, c}));
    EXPECT_EQ(expect_ok(list_contents_needing_identification(db, "local", 2, "mb")),
              (std::vector<std::int64_t>{a, a, b, c}));

    auto fps = expect_ok(list_available_fingerprints(db));
    ASSERT_EQ(fps.size(), 2u);  // a twice; b's file is gone and c has none
    EXPECT_EQ(fps[0].content_id, a);
    EXPECT_EQ(fps[1].content_id, a);
    EXPECT_EQ(fps[0].duration_ms, 180'000);
}

TEST(Contents, DigestsAreFoundOrMadeAndSizesChecked) {
    TestLibrary lib;
    auto& db = lib.db();
    const ContentDigest d = (ContentDigest(0xdeadbeef) << 64) | 0x1234;
    const auto first = expect_ok(find_or_insert_content(db, 1'000, d, "probe v1"));
    EXPECT_EQ(expect_ok(find_or_insert_content(db, 1'000, d, "probe v2")), first);
    auto clash = find_or_insert_content(db, 999, d, "probe v1");
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().text(),
              fmt::format("corrupt or unexpected value in the database: digest of content {} "
                          "(1000 bytes) also claimed for 999 bytes",
                          first));
    auto row = expect_ok(read_content(db, first));
    EXPECT_EQ(row, (ContentRow{first, 1'000, d, "probe v1"}));
    // The stored bytes are the number, most significant first.
    auto hex = query_one(db, "SELECT hex(digest) FROM contents WHERE id = ?1", {first}, first_text);
    EXPECT_EQ(*hex, "00000000DEADBEEF0000000000001234");
    EXPECT_EQ(count(db, "SELECT count(*) FROM contents WHERE id >= ?1", first), 1);
}

TEST(Contents, MergeMovesEvidenceIntoANewContent) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto old = expect_ok(insert_content(db, 500));
    const auto file = make_file(db, src, "a", old, 500);
    auto e = evidence();
    e.identification = ident("local");
    e.quality = QualityOutcome(QualityFailed{1, "x"});
    expect_ok(write_evidence(db, old, "p", 1, e));
    const auto now = expect_ok(merge_content_into(db, file, 500, 77, "p v1"));
    EXPECT_NE(now, old);
    EXPECT_EQ(expect_ok(load_file_row(db, file)).content_id, now);
    auto ev = expect_ok(read_content_evidence(db, now));
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->tags.size(), 2u);
    EXPECT_TRUE(ev->identification);
    EXPECT_TRUE(ev->fingerprint);
    EXPECT_TRUE(ev->quality);
    EXPECT_EQ(ev->digest, ContentDigest(77));
    EXPECT_EQ(count(db, "SELECT count(*) FROM contents WHERE id = ?1", old), 0);
}

TEST(Contents, MergeIntoAnAnalysedContentKeepsItsEvidence) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto target = expect_ok(find_or_insert_content(db, 500, 5, "p v1"));
    auto mine = evidence();
    mine.tags = {tag("vorbis", "TITLE", "target")};
    expect_ok(write_evidence(db, target, "p", 1, mine));
    const auto old = expect_ok(insert_content(db, 500));
    const auto file = make_file(db, src, "a", old, 500);
    auto theirs = evidence();
    theirs.quality = QualityOutcome(QualityFailed{1, "moves"});
    expect_ok(write_evidence(db, old, "p", 1, theirs));
    EXPECT_EQ(expect_ok(merge_content_into(db, file, 500, 5, "p v1")), target);
    auto ev = expect_ok(read_content_evidence(db, target));
    EXPECT_EQ(lines(ev->tags), lines(mine.tags));
    EXPECT_EQ(ev->quality, theirs.quality);  // the target had none
    EXPECT_EQ(count(db, "SELECT count(*) FROM contents WHERE id = ?1", old), 0);
    EXPECT_EQ(count(db, "SELECT count(*) FROM tag_assertions WHERE content_id = ?1", old), 0);
    // Merging into the content it already has changes nothing else.
    EXPECT_EQ(expect_ok(merge_content_into(db, file, 500, 5, "p v1")), target);
}

TEST(Contents, DigestedOldContentIsNeverMergedAway) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto old = expect_ok(find_or_insert_content(db, 500, 1, "p v1"));
    const auto file = make_file(db, src, "a", old, 500);
    expect_ok(write_evidence(db, old, "p", 1, evidence()));
    const auto now = expect_ok(merge_content_into(db, file, 600, 2, "p v1"));
    EXPECT_NE(now, old);
    EXPECT_TRUE(expect_ok(read_content_evidence(db, old)));
    EXPECT_FALSE(expect_ok(read_content_evidence(db, now)));
    auto missing = merge_content_into(db, 999, 600, 2, "p v1");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is_no_rows());
}

TEST(Contents, SharedContentsAndSamples) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto src = make_source(db);
    const auto shared = expect_ok(find_or_insert_content(db, 10, 9, "p v1"));
    const auto f1 = make_file(db, src, "1", shared);
    const auto f2 = make_file(db, src, "2", shared);
    const auto f3 = make_file(db, src, "3", shared);
    const auto single = expect_ok(find_or_insert_content(db, 10, 8, "p v1"));
    make_file(db, src, "4", single);
    const auto undigested = make_content(db, 10);
    make_file(db, src, "5", undigested);
    make_file(db, src, "6", undigested);
    auto list = expect_ok(list_shared_contents(db));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (SharedContent{shared, 9, "p v1", {f1, f2, f3}}));

    ASSERT_TRUE(
        execute_statement(db, "UPDATE contents SET digest_algo = 'md5' WHERE id = ?1", {shared}));
    auto bad = list_shared_contents(db);
    ASSERT_FALSE(bad);
    EXPECT_EQ(
        bad.error().text(),
        fmt::format("corrupt or unexpected value in the database: digest of content {}", shared));

    for (auto c : {shared, single, undigested})
        expect_ok(write_evidence(db, c, "p", 1, evidence()));
    ASSERT_TRUE(
        execute_statement(db, "UPDATE files SET available = 0 WHERE content_id = ?1", {single}));
    auto sample = expect_ok(sample_analysed_contents(db, 10));
    std::sort(sample.begin(), sample.end());
    EXPECT_EQ(sample, (std::vector<std::int64_t>{shared, undigested}));
    EXPECT_EQ(expect_ok(sample_analysed_contents(db, 1)).size(), 1u);
}

TEST(Identifications, RecognisedRecordingsTakeTheConfidentBestCandidate) {
    TestLibrary lib;
    auto& db = lib.db();
    const auto sure = make_content(db, 10), unsure = make_content(db, 10),
               second_sure = make_content(db, 10);
    expect_ok(
        record_identification(db, sure,
                              ident("local", {IdCandidate{"r1", {}, "Title", {}, {}, 0.1, true},
                                              IdCandidate{"r2", {}, {}, {}, {}, 0.2, true}})));
    expect_ok(
        record_identification(db, unsure,
                              ident("local", {IdCandidate{"r3", {}, {}, {}, {}, 0.1, false},
                                              IdCandidate{"r4", {}, {}, {}, {}, 0.2, true}})));
    expect_ok(record_identification(db, second_sure, ident("local")));
    auto map = expect_ok(list_recognised_recordings(db));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(sure), (RecognisedRecording{"r1", "Title", std::nullopt}));
}

}  // namespace
}  // namespace vz::store
