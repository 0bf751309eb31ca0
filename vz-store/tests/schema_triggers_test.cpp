// The eight outbox triggers: the tally of stored answers kept in step with
// outbox_applied, the map rows that go with an answer or an online record, and
// the outbox rows that go in the same write as a device or person.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema_support.h"

namespace vz::store::schema_test {
namespace {

// Runs every case with recursive triggers on (as Debian's SQLite starts) and
// off: the triggers must not depend on it.
class OutboxTriggers : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        fresh_library(db);
        connection_setup(db, GetParam());
        // Owner 1 with the window 1 come from the scripts; two more people
        // with a personal device each, and a shared device without a person.
        db.exec(R"sql(
INSERT INTO users (id, uid, name, kind, created_at) VALUES (2, 'u2', 'Ann', 'member', 0);
INSERT INTO users (id, uid, name, kind, created_at) VALUES (3, 'u3', 'Bo', 'member', 0);
INSERT INTO devices (id, uid, user_id, kind, created_at) VALUES (5, 'd5', 2, 'personal', 0);
INSERT INTO devices (id, uid, user_id, kind, created_at) VALUES (6, 'd6', 3, 'personal', 0);
INSERT INTO devices (id, uid, user_id, kind, created_at) VALUES (7, 'd7', NULL, 'shared', 0);
)sql");
    }

    void answer(int device, int user, const std::string& id) {
        db.exec(
            fmt::format("INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) "
                        "VALUES ({}, {}, '{}', 1, 0, '{{\"fate\":\"applied\"}}')",
                        device, user, id));
    }
    void map(int device, int user, const std::string& id, const std::string& local) {
        db.exec(fmt::format(
            "INSERT INTO outbox_map (device, user, id, local, uid) VALUES ({}, {}, '{}', '{}', "
            "'uid-{}')",
            device, user, id, local, local));
    }
    void online(int device, int user, const std::string& id) {
        db.exec(fmt::format(
            "INSERT INTO outbox_online (device, user, id, at, answer) VALUES ({}, {}, '{}', 0, "
            "'{{}}')",
            device, user, id));
    }
    void epoch(int device, int user, const std::string& epoch) {
        db.exec(
            fmt::format("INSERT INTO outbox_devices (device, user, epoch) VALUES ({}, {}, '{}')",
                        device, user, epoch));
    }
    std::vector<Row> tally() { return db.rows("SELECT key, n FROM outbox_tally ORDER BY key"); }
    std::vector<Row> maps() {
        return db.rows(
            "SELECT device, user, id, local FROM outbox_map ORDER BY device, user, local");
    }
    long long count(const std::string& table, const std::string& where = "1") {
        return db.number(fmt::format("SELECT count(*) FROM {} WHERE {}", table, where));
    }
    // Every outbox row of one device: answers, epochs, online records, maps
    // and its own tally row.
    long long rows_of_device(int device) {
        auto d = std::to_string(device);
        return count("outbox_applied", "device = " + d) + count("outbox_devices", "device = " + d) +
               count("outbox_online", "device = " + d) + count("outbox_map", "device = " + d) +
               count("outbox_tally", "key = 'd:" + d + "'");
    }

    RawDb db;
};

using Rows = std::vector<Row>;

TEST_P(OutboxTriggers, TheFirstAnswerMakesThreeTallyRowsAndItsDeletionTakesThem) {
    answer(5, 2, "c1");
    EXPECT_EQ(tally(), (Rows{{"all", "1"}, {"d:5", "1"}, {"u:2", "1"}}));
    map(5, 2, "c1", "p1");
    map(5, 2, "c1", "p2");
    map(5, 2, "c2", "p3");  // another change of the same device and person
    map(5, 3, "c1", "p4");  // the same change id under another person

    db.exec("DELETE FROM outbox_applied WHERE device = 5 AND user = 2 AND id = 'c1'");
    EXPECT_EQ(tally(), Rows{});
    EXPECT_EQ(maps(), (Rows{{"5", "2", "c2", "p3"}, {"5", "3", "c1", "p4"}}));
}

TEST_P(OutboxTriggers, AnswersAreCountedPerDevicePersonAndAll) {
    answer(5, 2, "c1");
    answer(5, 2, "c2");
    answer(5, 3, "c1");  // same id, another person: a row of its own
    answer(6, 3, "c9");
    EXPECT_EQ(tally(),
              (Rows{{"all", "4"}, {"d:5", "3"}, {"d:6", "1"}, {"u:2", "2"}, {"u:3", "2"}}));

    db.exec("DELETE FROM outbox_applied WHERE device = 6");
    EXPECT_EQ(tally(), (Rows{{"all", "3"}, {"d:5", "3"}, {"u:2", "2"}, {"u:3", "1"}}));
    // An upsert of the answer that already stands changes no count.
    db.exec(
        "INSERT INTO outbox_applied (device, user, id, seq, applied_at, answer) "
        "VALUES (5, 2, 'c1', 1, 9, '{}') "
        "ON CONFLICT (device, user, id) DO UPDATE SET applied_at = 9, answer = '{}'");
    EXPECT_EQ(tally(), (Rows{{"all", "3"}, {"d:5", "3"}, {"u:2", "2"}, {"u:3", "1"}}));
}

TEST_P(OutboxTriggers, ATallyRowGoesWhenItsCountReachesZeroOrLess) {
    answer(5, 2, "c1");
    db.exec("UPDATE outbox_tally SET n = 5 WHERE key = 'all'");
    EXPECT_EQ(count("outbox_tally", "key = 'all'"), 1);
    db.exec("UPDATE outbox_tally SET n = 0 WHERE key = 'all'");
    EXPECT_EQ(count("outbox_tally", "key = 'all'"), 0);
    db.exec("UPDATE outbox_tally SET n = -3 WHERE key = 'd:5'");
    EXPECT_EQ(tally(), (Rows{{"u:2", "1"}}));
}

TEST_P(OutboxTriggers, DeletingAnOnlineRecordTakesItsMapRowsOnly) {
    online(5, 2, "e1");
    online(5, 2, "e2");
    map(5, 2, "e1", "p1");
    map(5, 2, "e2", "p2");
    map(6, 2, "e1", "p3");
    answer(5, 2, "e1");
    db.exec("DELETE FROM outbox_online WHERE id = 'e1'");
    EXPECT_EQ(maps(), (Rows{{"5", "2", "e2", "p2"}, {"6", "2", "e1", "p3"}}));
    EXPECT_EQ(count("outbox_applied"), 1);
    EXPECT_EQ(tally(), (Rows{{"all", "1"}, {"d:5", "1"}, {"u:2", "1"}}));
}

// Device 5 (Ann's) holds rows of every outbox table; device 6 (Bo's) holds
// some too, and must keep them.
class OutboxTriggersWithRows : public OutboxTriggers {
  protected:
    void SetUp() override {
        OutboxTriggers::SetUp();
        answer(5, 2, "c1");
        answer(5, 2, "c2");
        answer(5, 3, "c3");  // Bo's answer sent through Ann's device
        answer(6, 3, "c4");
        map(5, 2, "c1", "p1");
        map(6, 3, "c4", "p2");
        online(5, 2, "e1");
        online(6, 3, "e2");
        epoch(5, 2, "ep5");
        epoch(6, 3, "ep6");
    }
    void expect_device_6_intact() {
        EXPECT_EQ(count("outbox_applied", "device = 6"), 1);
        EXPECT_EQ(count("outbox_devices", "device = 6"), 1);
        EXPECT_EQ(count("outbox_online", "device = 6"), 1);
        EXPECT_EQ(count("outbox_map", "device = 6"), 1);
    }
};

TEST_P(OutboxTriggersWithRows, RemovingADeviceTakesItsRowsAndLowersTheOtherCounts) {
    db.exec("UPDATE devices SET removed_at = 100 WHERE id = 5");
    EXPECT_EQ(rows_of_device(5), 0);
    EXPECT_EQ(tally(), (Rows{{"all", "1"}, {"d:6", "1"}, {"u:3", "1"}}));
    expect_device_6_intact();
}

TEST_P(OutboxTriggersWithRows, PuttingARemovedDeviceBackDeletesNothing) {
    db.exec("UPDATE devices SET removed_at = 100 WHERE id = 6");
    answer(6, 3, "c5");
    online(6, 3, "e5");
    auto before = tally();
    db.exec("UPDATE devices SET removed_at = NULL WHERE id = 6");
    EXPECT_EQ(tally(), before);
    EXPECT_EQ(count("outbox_applied", "device = 6"), 1);
    EXPECT_EQ(count("outbox_online", "device = 6"), 1);
}

TEST_P(OutboxTriggersWithRows, AnUpdateThatLeavesRemovedAtNullDeletesNothing) {
    db.exec("UPDATE devices SET removed_at = NULL, label = 'Phone' WHERE id = 5");
    db.exec("UPDATE devices SET last_seen_at = 5 WHERE id = 5");
    EXPECT_EQ(count("outbox_applied", "device = 5"), 3);
    EXPECT_EQ(count("outbox_online", "device = 5"), 1);
    EXPECT_EQ(count("outbox_devices", "device = 5"), 1);
    EXPECT_EQ(count("outbox_map", "device = 5"), 1);
}

struct Rebinding {
    const char* what;
    const char* update;
    bool deletes;
};

class OutboxRebound : public OutboxTriggersWithRows {};

TEST_P(OutboxRebound, ChangingTheDevicesPersonTakesItsRows) {
    // A device of a person (5), and the shared device 7 without one.
    answer(7, 2, "s1");
    online(7, 2, "s2");
    epoch(7, 2, "ep7");
    const std::vector<Rebinding> cases{
        {"the same person again", "UPDATE devices SET user_id = 2 WHERE id = 5", false},
        {"null to null", "UPDATE devices SET user_id = NULL WHERE id = 7", false},
        {"another person", "UPDATE devices SET user_id = 3 WHERE id = 5", true},
        {"null to a person", "UPDATE devices SET user_id = 2 WHERE id = 7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.exec("SAVEPOINT rebinding");
        int device = std::string(c.update).find("id = 7") != std::string::npos ? 7 : 5;
        auto before = rows_of_device(device);
        ASSERT_GT(before, 0);
        db.exec(c.update);
        EXPECT_EQ(rows_of_device(device), c.deletes ? 0 : before);
        expect_device_6_intact();
        db.exec("ROLLBACK TO rebinding");
        db.exec("RELEASE rebinding");
    }
}

TEST_P(OutboxRebound, APersonToNullTakesTheRows) {
    db.exec("UPDATE devices SET user_id = NULL WHERE id = 5");
    EXPECT_EQ(rows_of_device(5), 0);
    EXPECT_EQ(tally(), (Rows{{"all", "1"}, {"d:6", "1"}, {"u:3", "1"}}));
}

TEST_P(OutboxTriggersWithRows, DeletingADeviceRowTakesItsRows) {
    db.exec("DELETE FROM devices WHERE id = 5");
    EXPECT_EQ(rows_of_device(5), 0);
    EXPECT_EQ(tally(), (Rows{{"all", "1"}, {"d:6", "1"}, {"u:3", "1"}}));
    expect_device_6_intact();
}

TEST_P(OutboxTriggersWithRows, RemovingAPersonTakesTheirRowsAcrossDevices) {
    // Bo (3) has an answer through Ann's device 5 and everything of device 6.
    map(5, 3, "c3", "p9");
    online(5, 3, "e9");
    db.exec("UPDATE users SET removed_at = 100 WHERE id = 3");
    for (const char* table : {"outbox_applied", "outbox_devices", "outbox_online", "outbox_map"}) {
        EXPECT_EQ(count(table, "user = 3"), 0) << table;
    }
    // Ann's rows stay; device 5's count drops by exactly Bo's one answer and
    // device 6's count row goes with its last answer.
    EXPECT_EQ(tally(), (Rows{{"all", "2"}, {"d:5", "2"}, {"u:2", "2"}}));
    EXPECT_EQ(count("outbox_applied", "user = 2"), 2);
    EXPECT_EQ(count("outbox_online", "user = 2"), 1);
    EXPECT_EQ(count("outbox_devices", "user = 2"), 1);
    EXPECT_EQ(count("outbox_map", "user = 2"), 1);
}

TEST_P(OutboxTriggersWithRows, AnUpdateOfAPersonThatDoesNotRemoveThemDeletesNothing) {
    db.exec("UPDATE users SET name = 'Bob', removed_at = NULL WHERE id = 3");
    EXPECT_EQ(count("outbox_applied", "user = 3"), 2);
    EXPECT_EQ(count("outbox_online", "user = 3"), 1);
    EXPECT_EQ(count("outbox_tally", "key = 'u:3'"), 1);
}

TEST_P(OutboxTriggersWithRows, AFailedStatementKeepsEveryRow) {
    // The triggers run inside the statement: when it fails, their deletes go too.
    auto before = tally();
    EXPECT_TRUE(db.try_exec("UPDATE devices SET removed_at = 100, kind = 'phone' WHERE id = 5")
                    .has_value());
    EXPECT_EQ(tally(), before);
    EXPECT_EQ(count("outbox_applied", "device = 5"), 3);
}

INSTANTIATE_TEST_SUITE_P(Schema, OutboxTriggers, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "RecursiveTriggersOn" : "RecursiveTriggersOff";
                         });
INSTANTIATE_TEST_SUITE_P(Schema, OutboxTriggersWithRows, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "RecursiveTriggersOn" : "RecursiveTriggersOff";
                         });
INSTANTIATE_TEST_SUITE_P(Schema, OutboxRebound, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "RecursiveTriggersOn" : "RecursiveTriggersOff";
                         });

}  // namespace
}  // namespace vz::store::schema_test
