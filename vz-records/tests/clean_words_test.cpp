#include "vz-records/clean_words.h"

#include <cstdio>

#include "support.h"

namespace vz::records::clean_words {
namespace {

std::string store(std::string_view value) {
    auto words = read_clean_words(value);
    if (!words) return "err:" + words.error().display();
    return clean_words_to_text(normalise_clean_words(*words));
}

TEST(CleanWords, StoredNormalised) {
    struct Row {
        std::string value, stored;
    } rows[] = {
        {R"(["  Darn ", "", "HECK"])", R"(["darn","heck"])"},
        {"[]", "[]"},
        {R"(["", "  ", "\u00a0\u2003"])", "[]"},
        {R"(["\u00a0Straße\u3000", "ÉCOLE", "İ"])", "[\"straße\",\"école\",\"i̇\"]"},
        {R"(["ΣΑΣ", "dup", "Dup"])", "[\"σας\",\"dup\",\"dup\"]"},
        {R"(["a\tb"])", R"(["a\tb"])"},
        {R"("darn")", R"(err:invalid type: string "darn", expected a sequence at line 1 column 6)"},
        {"7", "err:invalid type: integer `7`, expected a sequence at line 1 column 1"},
        {R"(["a", 1])", "err:invalid type: integer `1`, expected a string at line 1 column 7"},
        {R"(["a"] x)", "err:trailing characters at line 1 column 7"},
    };
    for (const auto& r : rows) EXPECT_EQ(store(r.value), r.stored) << r.value;
}

TEST(CleanWords, SettingsViewSurvivesACorruptValue) {
    auto builtin = vz::json::JsonValue::array();
    builtin.push("heck");
    EXPECT_EQ(clean_words_view(std::nullopt, builtin), builtin);
    EXPECT_EQ(clean_words_view(std::string("[\"darn\" oops"), builtin), builtin);
    auto stored = clean_words_view(std::string(R"(["darn"])"), builtin);
    EXPECT_EQ(vz::json::json_value_to_string(stored), R"(["darn"])");
    EXPECT_EQ(vz::json::json_value_to_string(clean_words_view(std::string("[]"), builtin)), "[]");
}

}  // namespace
}  // namespace vz::records::clean_words

namespace vz::records::clean_words {
namespace {

// Python's str.lower() is the full Unicode lower-casing too: the stored words must
// agree with it for words whose ends hold no white space to trim.
TEST(CleanWords, LowerCasingAgreesWithPython) {
    const std::vector<std::string> words = {"ÄRGER",    "İstanbul", "ΟΔΟΣ",    "Straße", "ǅemal",
                                            "ＦＵＬＬ", "Ωmega",    "DŽungla", "ꞫX",   "Ῥ"};
    std::string list = *vz::json::to_json_text(words);
    std::string script =
        "import json,sys; print(json.dumps([w.lower() for w in json.loads(sys.argv[1])], "
        "ensure_ascii=False, separators=(',',':')))";
    std::string command = "python3 -c \"" + script + "\" '" + list + "'";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr) << "python3 is needed for this test";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << "python3 failed; is it installed?";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    EXPECT_EQ(clean_words_to_text(normalise_clean_words(words)), out);
}

}  // namespace
}  // namespace vz::records::clean_words
