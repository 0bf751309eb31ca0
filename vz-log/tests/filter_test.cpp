#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vz-log/log.h"
#include "vz-log/tests/helpers.h"

namespace vz::log {
namespace {

using L = Level;

struct Case {
    std::string filter;
    Level level;
    std::string target;
    bool expected;
};

TEST(Filter, DefaultLetsOwnComponentsDebugAndOthersInfo) {
    const Case cases[] = {
        {"", L::Debug, "vz_store::jobs", true},
        {"", L::Debug, "vz_", true},
        {"", L::Trace, "vz_store::jobs", false},
        {"", L::Debug, "hyper::client", false},
        {"", L::Info, "hyper::client", true},
        {"", L::Warn, "rusqlite", true},
        {"", L::Error, "panic", true},
        {"", L::Debug, "panic", false},
        // The prefix is "vz_", not "vz": other names starting with "vz" are not ours.
        {"", L::Debug, "vzstore", false},
        {"", L::Debug, "Vz_store", false},
    };
    Filter filter = Filter::standard();
    for (const Case& c : cases) {
        EXPECT_EQ(filter.enabled(c.level, c.target), c.expected)
            << "level " << static_cast<int>(c.level) << " target " << c.target;
    }
}

TEST(Filter, DirectivesMatchTargetPrefixesAndTheLongestWins) {
    const Case cases[] = {
        {"warn", L::Warn, "anything", true},
        {"warn", L::Info, "anything", false},
        {"vz_store=trace", L::Trace, "vz_store::jobs", true},
        // Without a bare level, a target no directive names is not written.
        {"vz_store=trace", L::Error, "vz_play", false},
        {"vz_store=trace,warn", L::Info, "vz_play", false},
        {"vz_store=trace,warn", L::Warn, "vz_play", true},
        {"trace,vz_store=error", L::Warn, "vz_store::jobs", false},
        {"trace,vz_store=error", L::Trace, "vz_storex", false},
        {"vz_=debug,vz_store::jobs=trace", L::Trace, "vz_store::jobs::worker", true},
        {"vz_=debug,vz_store::jobs=trace", L::Trace, "vz_store::files", false},
        {"vz_store::jobs=trace,vz_=debug", L::Trace, "vz_store::jobs", true},
        {"info,vz_=off", L::Error, "vz_store", false},
        {"off", L::Error, "vz_store", false},
        {"INFO,Vz_X=Debug", L::Debug, "Vz_X", true},
        {" info , vz_=debug ", L::Debug, "vz_a", true},
        {"info,,vz_=debug,", L::Debug, "vz_a", true},
        // Of two directives for one target, the later holds.
        {"vz_=trace,vz_=warn", L::Info, "vz_a", false},
        {"vz_=warn,vz_=trace", L::Trace, "vz_a", true},
    };
    for (const Case& c : cases) {
        std::optional<Filter> filter = Filter::parse(c.filter);
        ASSERT_TRUE(filter.has_value()) << c.filter;
        EXPECT_EQ(filter->enabled(c.level, c.target), c.expected)
            << c.filter << " level " << static_cast<int>(c.level) << " target " << c.target;
    }
}

TEST(Filter, DirectivesThatDoNotParseAreRefused) {
    for (const char* text : {"", " , ", "loud", "vz_=loud", "=debug", "vz_=", "a=b=c", "info,vz_=1",
                             "vz store=debug", "vz_[span]=debug"}) {
        EXPECT_FALSE(Filter::parse(text).has_value()) << text;
    }
}

TEST(Filter, FromEnvironmentFallsBackToTheDefault) {
    struct EnvCase {
        std::optional<std::string> value;
        Level level;
        std::string target;
        bool expected;
    };
    const EnvCase cases[] = {
        {std::nullopt, L::Debug, "vz_x", true},
        {std::nullopt, L::Debug, "other", false},
        {"vz_x=verbose", L::Debug, "vz_x", true},
        {"vz_x=verbose", L::Debug, "other", false},
        {"warn,vz_=nonsense", L::Info, "other", true},
        {"", L::Debug, "vz_x", true},
        {"\xff\xfe", L::Info, "other", true},
        {"warn", L::Info, "other", false},
        {"warn", L::Debug, "vz_x", false},
        {"error,other=trace", L::Trace, "other::deep", true},
    };
    for (const EnvCase& c : cases) {
        testing::ScopedVzLog env(c.value);
        EXPECT_EQ(Filter::from_env().enabled(c.level, c.target), c.expected)
            << (c.value ? *c.value : "(unset)") << " " << c.target;
    }
}

}  // namespace
}  // namespace vz::log
