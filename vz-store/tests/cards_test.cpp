// Person cards and labels.

#include "vz-store/cards.h"

#include <gtest/gtest.h>

#include "vz-store/tests/fixture.h"

namespace vz::store {
namespace {

using testing::expect_ok;
using testing::TestLibrary;

CardRow card(std::string name, std::optional<Bytes> picture) {
    return CardRow{1, std::move(name), "#fff", std::move(picture), 1, 5};
}

TEST(Cards, LimitsAndReplacement) {
    TestLibrary lib;
    auto& db = lib.db();
    std::string emoji40;
    for (int i = 0; i < 40; ++i) emoji40 += "😀";
    struct Case {
        std::string name;
        std::size_t picture;
        bool ok;
    };
    for (const Case& c : {Case{std::string(40, 'n'), 0, true}, Case{std::string(41, 'n'), 0, false},
                          Case{emoji40, 65'536, true}, Case{"n", 65'537, false}}) {
        auto r = write_card(
            db, card(c.name, c.picture ? std::optional<Bytes>(Bytes(c.picture, 7)) : std::nullopt));
        EXPECT_EQ(r.has_value(), c.ok) << c.name.size() << " " << c.picture;
        if (!r) {
            EXPECT_EQ(r.error().text(), "a card is too big");
        }
    }
    auto stored = expect_ok(read_card(db, 1));
    EXPECT_EQ(stored->picture->size(), 65'536u);
    auto listed = expect_ok(list_card_rows(db));
    ASSERT_EQ(listed.size(), 1u);
    ASSERT_TRUE(listed[0].picture);
    EXPECT_TRUE(listed[0].picture->empty());
    expect_ok(write_card(db, card("again", std::nullopt)));
    EXPECT_FALSE(expect_ok(read_card(db, 1))->picture);
    EXPECT_FALSE(expect_ok(list_card_rows(db))[0].picture);
    expect_ok(write_card(db, card("empty", Bytes{})));
    EXPECT_TRUE(expect_ok(read_card(db, 1))->picture.has_value());
    EXPECT_FALSE(expect_ok(read_card(db, 2)));
    EXPECT_FALSE(write_card(db, CardRow{77, "x", "c", std::nullopt, 1, 1}));  // no such person
}

TEST(Cards, Labels) {
    TestLibrary lib;
    auto& db = lib.db();
    expect_ok(set_person_label(db, 1, "  " + std::string(40, 'l') + "  ", 1, 5));
    EXPECT_EQ(expect_ok(list_person_labels(db))[0].second, std::string(40, 'l'));
    auto r = set_person_label(db, 1, std::string(41, 'l'), 1, 6);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "that label is too long");
    expect_ok(set_person_label(db, 1, "   ", 1, 7));
    EXPECT_TRUE(expect_ok(list_person_labels(db)).empty());
}

}  // namespace
}  // namespace vz::store
