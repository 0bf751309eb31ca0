#pragma once
// Helpers of the schema and migration tests: a bare SQLite handle, the
// migration scripts applied by hand (so these tests do not depend on the
// opening code), and a dump of a database's schema that two databases can be
// compared by, column by column.

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "vz-store/migrations.h"

namespace vz::store::schema_test {

// One row of a query, every value as text: NULL as "NULL", blobs as x'..'.
using Row = std::vector<std::string>;

class RawDb {
  public:
    explicit RawDb(const std::string& path = ":memory:") {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("cannot open " + path + ": " + why);
        }
    }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;
    ~RawDb() { sqlite3_close(db_); }

    sqlite3* get() const { return db_; }

    // Runs a batch; the error text, or none.
    std::optional<std::string> try_exec(std::string_view sql) {
        std::string text(sql);
        char* err = nullptr;
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            return why;
        }
        return std::nullopt;
    }
    // Runs a batch that must succeed.
    void exec(std::string_view sql) {
        if (auto err = try_exec(sql)) {
            throw std::runtime_error(fmt::format("{}\n  in: {}", *err, sql));
        }
    }

    std::vector<Row> rows(std::string_view sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error(fmt::format("{}\n  in: {}", sqlite3_errmsg(db_), sql));
        }
        std::vector<Row> out;
        int rc = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            Row row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                switch (sqlite3_column_type(st, i)) {
                    case SQLITE_NULL:
                        row.emplace_back("NULL");
                        break;
                    case SQLITE_BLOB: {
                        auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
                        std::string hex = "x'";
                        for (int k = 0; k < sqlite3_column_bytes(st, i); ++k) {
                            hex += fmt::format("{:02x}", p[k]);
                        }
                        row.push_back(hex + "'");
                        break;
                    }
                    default:
                        row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
                }
            }
            out.push_back(std::move(row));
        }
        std::string why = sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) throw std::runtime_error(fmt::format("{}\n  in: {}", why, sql));
        return out;
    }
    // The first column of the first row ("NULL" when it is NULL); throws when
    // there is no row.
    std::string one(std::string_view sql) {
        auto r = rows(sql);
        if (r.empty() || r[0].empty()) throw std::runtime_error(fmt::format("no row: {}", sql));
        return r[0][0];
    }
    long long number(std::string_view sql) { return std::stoll(one(sql)); }

  private:
    sqlite3* db_ = nullptr;
};

// Applies scripts from+1 .. to the way the opening code does: foreign keys
// off, each script in its own transaction, a foreign-key check after it, the
// version stored with it.
inline void apply_scripts(RawDb& db, int from, int to) {
    auto scripts = migration_scripts();
    db.exec("PRAGMA foreign_keys = OFF");
    for (int n = from + 1; n <= to; ++n) {
        const auto& script = scripts[static_cast<std::size_t>(n - 1)];
        if (script.version != n) throw std::logic_error("scripts out of order");
        db.exec("BEGIN");
        if (auto err = db.try_exec(script.sql)) {
            db.try_exec("ROLLBACK");
            throw std::runtime_error(fmt::format("script {} failed: {}", n, *err));
        }
        auto broken = db.rows("PRAGMA foreign_key_check");
        if (!broken.empty()) {
            db.try_exec("ROLLBACK");
            throw std::runtime_error(
                fmt::format("script {} left a broken reference in {}", n, broken[0][0]));
        }
        db.exec(fmt::format("PRAGMA user_version = {}", n));
        db.exec("COMMIT");
    }
    db.exec("PRAGMA foreign_keys = ON");
}

// A new library at the current version, copied from one built once per test
// program (building one takes a while under the sanitizers).
inline void fresh_library(RawDb& db) {
    static RawDb* built = [] {
        auto* d = new RawDb;
        apply_scripts(*d, 0, kCurrentSchemaVersion);
        return d;
    }();
    sqlite3_backup* b = sqlite3_backup_init(db.get(), "main", built->get(), "main");
    if (!b || sqlite3_backup_step(b, -1) != SQLITE_DONE) {
        sqlite3_backup_finish(b);
        throw std::runtime_error("copying the new library failed");
    }
    sqlite3_backup_finish(b);
}

// The connection settings the store uses for writers in these tests.
inline void connection_setup(RawDb& db, bool recursive_triggers = true) {
    db.exec("PRAGMA foreign_keys = ON");
    db.exec(recursive_triggers ? "PRAGMA recursive_triggers = ON"
                               : "PRAGMA recursive_triggers = OFF");
}

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::filesystem::path reference_schema_path() {
    return std::filesystem::path(VZ_TEST_DATA) / "schema-72.sql";
}

// White space runs made one space, ends trimmed.
inline std::string squeeze(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !out.empty();
        } else {
            if (space) out += ' ';
            out += c;
            space = false;
        }
    }
    return out;
}

// The CHECK constraints written in a CREATE TABLE text (column and table
// constraints alike, and those an ALTER TABLE ADD COLUMN appended), each as
// "CHECK (...)" with its white space squeezed, in the order written.
inline std::vector<std::string> check_constraints(std::string_view sql) {
    std::vector<std::string> out;
    std::size_t i = 0;
    auto upper_at = [&](std::size_t at, std::string_view word) {
        if (at + word.size() > sql.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (std::toupper(static_cast<unsigned char>(sql[at + k])) != word[k]) return false;
        }
        return true;
    };
    char quote = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (quote) {
            if (c == quote) quote = 0;
            ++i;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            ++i;
            continue;
        }
        bool word_start =
            i == 0 || !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) || sql[i - 1] == '_');
        bool word_end =
            i + 5 >= sql.size() ||
            !(std::isalnum(static_cast<unsigned char>(sql[i + 5])) || sql[i + 5] == '_');
        std::size_t open = sql.find('(', i + 5);
        if (word_start && word_end && upper_at(i, "CHECK") && open != std::string_view::npos) {
            int depth = 0;
            char q = 0;
            std::size_t k = open;
            for (; k < sql.size(); ++k) {
                char d = sql[k];
                if (q) {
                    if (d == q) q = 0;
                } else if (d == '\'' || d == '"') {
                    q = d;
                } else if (d == '(') {
                    ++depth;
                } else if (d == ')' && --depth == 0) {
                    break;
                }
            }
            out.push_back("CHECK " + squeeze(sql.substr(open, k + 1 - open)));
            i = k + 1;
            continue;
        }
        ++i;
    }
    return out;
}

inline std::string join(const Row& row) {
    std::string s;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) s += '|';
        s += row[i];
    }
    return s;
}

// The schema of a database as lines that compare equal exactly when two
// databases have the same tables (WITHOUT ROWID or not), the same columns in
// the same order with the same types, NOT NULL, defaults, key positions and
// CHECK constraints, the same foreign keys with their actions, the same
// indexes (named and those of UNIQUE and PRIMARY KEY constraints, with their
// columns, order, partial conditions and expressions) and the same triggers.
inline std::vector<std::string> schema_dump(RawDb& db) {
    std::vector<std::string> out;
    auto tables = db.rows(
        "SELECT name, wr, strict FROM pragma_table_list "
        "WHERE schema = 'main' AND type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name");
    for (const auto& t : tables) {
        const std::string& name = t[0];
        out.push_back(fmt::format("table {} without_rowid={} strict={}", name, t[1], t[2]));
        for (const auto& c :
             db.rows(fmt::format("SELECT cid, name, type, \"notnull\", dflt_value, pk, hidden "
                                 "FROM pragma_table_xinfo('{}') ORDER BY cid",
                                 name))) {
            out.push_back("  column " + join(c));
        }
        for (const auto& f : db.rows(fmt::format(
                 "SELECT id, seq, \"table\", \"from\", \"to\", on_update, on_delete, match "
                 "FROM pragma_foreign_key_list('{}') ORDER BY id, seq",
                 name))) {
            out.push_back("  foreign key " + join(f));
        }
        std::vector<std::string> index_lines;
        for (const auto& ix : db.rows(fmt::format(
                 "SELECT name, \"unique\", origin, partial FROM pragma_index_list('{}')", name))) {
            // SQLite numbers the indexes of constraints in the order written;
            // name them by their columns instead.
            auto cols = db.rows(fmt::format(
                "SELECT seqno, cid, name, \"desc\", coll, key FROM pragma_index_xinfo('{}') "
                "ORDER BY seqno",
                ix[0]));
            std::string col_text;
            for (const auto& c : cols) col_text += " [" + join(c) + "]";
            bool automatic = ix[0].rfind("sqlite_autoindex_", 0) == 0;
            index_lines.push_back(fmt::format("  index {} unique={} origin={} partial={}{}",
                                              automatic ? "(constraint)" : ix[0], ix[1], ix[2],
                                              ix[3], col_text));
        }
        // Sorted, so the order the indexes were made in does not count.
        std::sort(index_lines.begin(), index_lines.end());
        out.insert(out.end(), index_lines.begin(), index_lines.end());
        auto sql = db.one(fmt::format("SELECT sql FROM sqlite_schema WHERE name = '{}'", name));
        for (const auto& check : check_constraints(sql)) out.push_back("  " + check);
    }
    // Named indexes and triggers by their full text (partial conditions and
    // expressions live only there).
    for (const auto& r :
         db.rows("SELECT type, name, tbl_name, sql FROM sqlite_schema "
                 "WHERE type IN ('index', 'trigger') AND sql IS NOT NULL ORDER BY type, name")) {
        out.push_back(fmt::format("{} {} on {}: {}", r[0], r[1], r[2], squeeze(r[3])));
    }
    return out;
}

// Lines of a that b lacks ("- ") and lines of b that a lacks ("+ "), for a
// readable failure message.
inline std::string dump_difference(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    std::string out;
    for (const auto& line : a) {
        if (std::find(b.begin(), b.end(), line) == b.end()) out += "- " + line + "\n";
    }
    for (const auto& line : b) {
        if (std::find(a.begin(), a.end(), line) == a.end()) out += "+ " + line + "\n";
    }
    return out;
}

// The database the reference file describes.
inline void load_reference(RawDb& db) {
    db.exec(read_text_file(reference_schema_path()));
}

}  // namespace vz::store::schema_test
