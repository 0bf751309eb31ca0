#pragma once
// Small builders of inventory rows for the store's content tests.

#include <string_view>

#include "vz-store/files.h"
#include "vz-store/tests/fixture.h"

namespace vz::store::testing {

inline Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A source at /music without stable inodes.
inline std::int64_t make_source(Db& db, std::string_view root = "/music") {
    return expect_ok(add_source(db, bytes_of(root), volumes::VolumeLocation{}));
}

// A content row of that size (with a digest when given).
inline std::int64_t make_content(Db& db, std::int64_t size,
                                 std::optional<std::string_view> digest = {}) {
    std::optional<Bytes> d;
    if (digest) d = bytes_of(*digest);
    auto n = execute_statement(
        db, "INSERT INTO contents (size, digest_algo, digest) VALUES (?1, ?2, ?3)",
        {size, digest ? SqlValue("xxh3-128") : SqlValue(), SqlValue(d)});
    if (!n) throw std::runtime_error(n.error().text());
    return last_insert_id(db);
}

// An available file of the source holding the content.
inline std::int64_t make_file(Db& db, std::int64_t source, std::string_view path,
                              std::optional<std::int64_t> content, std::int64_t size = 20'000,
                              FileKind kind = FileKind::Audio) {
    const ScannedFile f[] = {ScannedFile{bytes_of(path), size, 1, 1, 1, kind}};
    const auto id = expect_ok(record_scanned_files(db, source, f, false, 1))[0];
    if (content) expect_ok(set_file_content(db, id, *content));
    return id;
}

}  // namespace vz::store::testing
