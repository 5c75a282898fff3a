/*
 * Checks how the co-op tool's command line is parsed, on argument lists that leave out the program
 * name. One test covers accepted spellings and defaults, the other the error text of refused
 * lists. Both go through parse() and look at result.options first, since an empty one means
 * refusal and result.error then gives the reason.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quorvex-coop/QuorvexCoopOptions.h"

namespace {

using namespace quorvex::coopcli;

ParseResult parse(std::vector<std::string_view> arguments) { return parseCommandLine(arguments); }

TEST(QuorvexCoopOptions, EveryOptionInBothSpellings) {
    // A value may be the next argument (--room bronx-2) or follow an equals sign (--name=Lab
    // Bench).
    const auto result = parse(
        {"--room", "bronx-2", "--name=Lab Bench", "--seconds", "2.5", "--mic-test", "--bots"});
    ASSERT_TRUE(result.options) << result.error;
    const Options& o = *result.options;
    EXPECT_EQ(o.room, "bronx-2");  // the manager upper-cases it
    EXPECT_EQ(o.name, "Lab Bench");
    EXPECT_EQ(o.seconds, 2.5);
    EXPECT_TRUE(o.micTest && o.bots);

    const auto plain = parse({"--room=R"});
    ASSERT_TRUE(plain.options);
    // The chain is false only when all four are unset, so one check covers every default.
    EXPECT_FALSE(plain.options->name || plain.options->seconds || plain.options->micTest ||
                 plain.options->bots);
}

TEST(QuorvexCoopOptions, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string_view> arguments;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "--room CODE is required"},
             {{"--name", "x"}, "--room CODE is required"},
             {{"--room"}, "--room needs a room code"},
             {{"--room="}, "--room needs a room code"},
             {{"--room", "R", "--name", ""}, "--name needs a name"},
             {{"--room", "R", "--seconds"}, "--seconds needs a number of seconds"},
             {{"--room", "R", "--seconds", "0"},
              "--seconds needs a positive number of seconds, not '0'"},
             {{"--room", "R", "--seconds", "3s"},
              "--seconds needs a positive number of seconds, not '3s'"},
             {{"--room", "R", "--seconds", "nan"},
              "--seconds needs a positive number of seconds, not 'nan'"},
             {{"--room", "R", "--mic-test=1"}, "--mic-test takes no value"},
             {{"--room", "R", "--voice"}, "unknown argument '--voice'"},
             {{"--room", "R", "extra"}, "unknown argument 'extra'"},
         }) {
        const auto result = parse(c.arguments);
        EXPECT_FALSE(result.options);
        // The whole message is compared, so rewording one in the parser breaks its row here.
        EXPECT_EQ(result.error, c.error);
    }
}

}  // namespace
