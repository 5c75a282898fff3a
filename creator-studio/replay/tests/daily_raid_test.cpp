/*
 * Checks that a daily raid is a pure function of the UTC calendar day. Raid::today() turns an
 * instant into an ISO date, the FNV-1a hash of that text becomes the seed, and the remaining
 * expectations are fixed per day. A table of known days covers the calendar, and further tests
 * probe day boundaries, the clock's limits and the process locale. The last ones cover the JSON
 * form, which must survive a round trip and reject bad records without touching the target.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <locale>
#include <nlohmann/json.hpp>
#include <sstream>

#include "replay/KytDailySeededManhattanRaidV1250.h"

namespace {

using Raid = KytDailySeededManhattanRaidV1250;
using std::chrono::seconds;
using std::chrono::system_clock;

// Takes negative values for instants before 1970. With a nanosecond clock the range is about
// 9223372036 seconds either way, which the table's outermost rows just fit.
system_clock::time_point atUnixSeconds(long long unixSeconds) {
    return system_clock::time_point{seconds{unixSeconds}};
}

// One instant with the complete raid expected for it. Several rows may share a date, to show that
// the time of day has no effect.
struct DayCase {
    long long unixSeconds;
    const char* dateISO;
    std::uint64_t seed;
    std::int64_t squallCycleSec;
    const char* boss;
    // Compared exactly below; multiples of 0.25 have an exact binary form, so no tolerance is
    // needed.
    double bonus;
};

// Worked out independently (Python: calendar.timegm for the instant, FNV-1a over the ISO text).
// Leap days, century years (1900 and 2100 are not leap years, 2000 is), both ends of a UTC day,
// instants before 1970 and the ends of the clock's range.
const DayCase kDays[] = {
    {-1LL, "1969-12-31", 0xdcaa02ee36b7c255ULL, 131, "MERCY SCALPEL", 1.75},
    {0LL, "1970-01-01", 0x75dc58fdde4de060ULL, 132, "CONED REAPER", 1.5},
    {-9223286399LL, "1677-09-22", 0x0ef81537f12f1a6fULL, 138, "SUBWAY BUTCHER", 2.25},
    {-8515195200LL, "1700-03-01", 0xb4302fb51ed3e3bbULL, 126, "MERCY SCALPEL", 2.25},
    {-5359564801LL, "1800-02-28", 0xc5b700301135761eULL, 96, "MERCY SCALPEL", 2.0},
    {-2208988801LL, "1899-12-31", 0xd6fcb8affcf57ba1ULL, 96, "MERCY SCALPEL", 1.75},
    {-2203956000LL, "1900-02-28", 0x662df23628bb4c8dULL, 112, "CONED REAPER", 1.75},
    {-2203891200LL, "1900-03-01", 0xf46f6d3e74c9f455ULL, 97, "CONED REAPER", 1.75},
    {-310455000LL, "1960-02-29", 0x0fe6e4975eff1a84ULL, 101, "MERCY SCALPEL", 1.5},
    {946684799LL, "1999-12-31", 0xa92c1c788ab5a882ULL, 98, "SUBWAY BUTCHER", 2.0},
    {946684800LL, "2000-01-01", 0xaf96d0b50464bc47ULL, 107, "CONED REAPER", 2.25},
    {951825600LL, "2000-02-29", 0x8126cc9cf769ecfaULL, 125, "IRON JAW", 2.0},
    {951868800LL, "2000-03-01", 0x0f68c8a543796ff5ULL, 133, "SUBWAY BUTCHER", 1.75},
    {1078099199LL, "2004-02-29", 0x801ec095fb5e4b2eULL, 115, "IRON JAW", 2.0},
    {1577836799LL, "2019-12-31", 0x479554f02282505aULL, 118, "SUBWAY BUTCHER", 2.0},
    {1582934400LL, "2020-02-29", 0x94bcb1660e2739e8ULL, 137, "CONED REAPER", 1.5},
    {1614556799LL, "2021-02-28", 0x6e819089894b6decULL, 107, "CONED REAPER", 1.5},
    {1614556801LL, "2021-03-01", 0xdfe08d813ceb4a88ULL, 117, "CONED REAPER", 1.5},
    {1709198100LL, "2024-02-29", 0xb82e8982d744d56cULL, 101, "MERCY SCALPEL", 1.5},
    {1735689599LL, "2024-12-31", 0x3b52d169edfe732aULL, 133, "SUBWAY BUTCHER", 2.0},
    {1735689600LL, "2025-01-01", 0xf0ee7d6047d01de6ULL, 132, "CONED REAPER", 2.0},
    {1735775999LL, "2025-01-01", 0xf0ee7d6047d01de6ULL, 132, "CONED REAPER", 2.0},
    // 23:59 on 14 June in New York (UTC-4) is already 15 June in UTC.
    {1749959940LL, "2025-06-15", 0x35d11d78f2ddb550ULL, 120, "IRON JAW", 1.5},
    {1750031999LL, "2025-06-15", 0x35d11d78f2ddb550ULL, 120, "IRON JAW", 1.5},
    {1797605460LL, "2026-12-18", 0x185e234c1343053dULL, 116, "MERCY SCALPEL", 1.75},
    {2147483648LL, "2038-01-19", 0x45b98c3d754e68f1ULL, 130, "IRON JAW", 1.75},
    {4107542399LL, "2100-02-28", 0x5eef5b3c81abbbbeULL, 116, "MERCY SCALPEL", 2.0},
    {4107542400LL, "2100-03-01", 0x00ca0833bfdcabfeULL, 112, "CONED REAPER", 2.0},
    {7274016000LL, "2200-07-04", 0x36daaa9a4155b764ULL, 119, "TIMES SQUARE HOWLER", 1.5},
    {9223286400LL, "2262-04-11", 0xce7599b894fd9b51ULL, 117, "CONED REAPER", 1.75},
};

TEST(DailyRaid, DerivesEveryFieldFromTheUtcDay) {
    for (const auto& c : kDays) {
        SCOPED_TRACE(c.dateISO);
        // Days must be found by rounding down. For the row at -1 second, division that truncates
        // toward zero would give day 0, 1970-01-01, instead of 1969-12-31.
        const Raid raid = Raid::today(atUnixSeconds(c.unixSeconds));
        EXPECT_EQ(raid.dateISO, c.dateISO);
        // The seed hashes the text itself, so a change in zero padding or separators would change
        // it even if the date were still right.
        EXPECT_EQ(raid.globalSeed, c.seed);
        EXPECT_EQ(raid.squallCycleSec, c.squallCycleSec);
        EXPECT_EQ(raid.featuredBossCallsign, c.boss);
        EXPECT_EQ(raid.bonusScrapMultiplier, c.bonus);
        EXPECT_EQ(raid.leaderboardID, Raid::dailyRaidLeaderboardID);
    }
}

TEST(DailyRaid, SubmissionContextIsTheSeedsLowSixteenBits) {
    // The seed for 2025-01-01 ends in 0x1de6, which is 7654.
    EXPECT_EQ(Raid::today(atUnixSeconds(1735689600)).submissionContext(), 7654u);
    EXPECT_EQ(Raid::today(atUnixSeconds(1749959940)).submissionContext(), 0xb550u);
}

TEST(DailyRaid, FnvMatchesPublishedVectors) {
    EXPECT_EQ(Raid::fnv1a64(""), 0xcbf29ce484222325ULL);
    // FNV-1a XORs the byte in before multiplying. The opposite order, plain FNV-1, gives another
    // value for this input.
    EXPECT_EQ(Raid::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(Raid::fnv1a64("foobar"), 0x85944171f73967e8ULL);
    // Bytes above 0x7f must be hashed unsigned, not sign-extended.
    EXPECT_EQ(Raid::fnv1a64("\xff"), 0xaf64724c8602eb6eULL);
}

TEST(DailyRaid, WholeUtcDayMapsToOneRaidDownToTheNanosecond) {
    using std::chrono::nanoseconds;
    const auto midnight = atUnixSeconds(1735689600);
    const Raid day = Raid::today(midnight);
    EXPECT_EQ(Raid::today(midnight + seconds{1}), day);
    // The last nanosecond of the day. This needs a system_clock with nanosecond ticks: a coarser
    // one would not compile, because the implicit conversion to its time_point would lose
    // precision.
    EXPECT_EQ(Raid::today(midnight + seconds{86399} + nanoseconds{999999999}), day);
    EXPECT_EQ(Raid::today(midnight - nanoseconds{1}).dateISO, "2024-12-31");
    // One tick before the epoch must already belong to the previous day, so the fraction may not
    // be dropped before rounding down.
    EXPECT_EQ(Raid::today(system_clock::time_point{} - nanoseconds{1}).dateISO, "1969-12-31");
}

// The earliest instant falls some minutes into 1677-09-21, so that day's midnight lies before the
// clock's minimum. Rounding down to it in nanoseconds would overflow; a count of whole days does
// not.
TEST(DailyRaid, EndsOfTheClockRangeStayDefined) {
    EXPECT_EQ(Raid::today(system_clock::time_point::min()).dateISO, "1677-09-21");
    EXPECT_EQ(Raid::today(system_clock::time_point::max()).dateISO, "2262-04-11");
}

// A numeric facet that groups every digit: any stream-based formatting of the year would pick it
// up from the global locale.
struct GroupingPunct : std::numpunct<char> {
    char do_thousands_sep() const override { return '\''; }
    // The character with value 1, not the digit '1', means groups of one digit, and the last group
    // size repeats for the rest of the number.
    std::string do_grouping() const override { return "\1"; }
};

TEST(DailyRaid, ProcessLocaleDoesNotChangeTheDate) {
    // Copies the current global locale with its numpunct facet replaced. The locale owns the facet
    // through its reference count and deletes it, so the bare new needs no matching delete.
    const std::locale previous = std::locale::global(std::locale(std::locale(), new GroupingPunct));
    // A stream takes the global locale when it is constructed, so the probe must be created after
    // the switch.
    std::ostringstream probe;
    probe << 2025;
    const Raid raid = Raid::today(atUnixSeconds(1735689600));
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // later tests running with the grouping facet.
    std::locale::global(previous);
    ASSERT_EQ(probe.str(), "2'0'2'5");  // the facet is really in force
    EXPECT_EQ(raid.dateISO, "2025-01-01");
    EXPECT_EQ(raid.globalSeed, 0xf0ee7d6047d01de6ULL);
}

TEST(DailyRaid, JsonIsKeyedByFieldNameInDeclarationOrder) {
    const Raid raid = Raid::today(atUnixSeconds(1735689600));
    // ordered_json keeps insertion order, while plain json sorts its keys, so this type is needed
    // to pin the order of fields.
    const nlohmann::ordered_json json = raid;
    // This seed is above the signed 64-bit maximum and beyond the integers a double holds exactly,
    // so it must be written and read as an unsigned integer.
    EXPECT_EQ(json.dump(),
              "{\"dateISO\":\"2025-01-01\",\"globalSeed\":17360951466034994662,"
              "\"squallCycleSec\":132,\"featuredBossCallsign\":\"CONED REAPER\","
              "\"bonusScrapMultiplier\":2.0,\"leaderboardID\":\"" +
                  std::string(Raid::dailyRaidLeaderboardID) + "\"}");
    EXPECT_EQ(nlohmann::ordered_json::parse(json.dump()).get<Raid>(), raid);
    // Goes through the sorted form, which shows that decoding looks fields up by name and not by
    // position.
    EXPECT_EQ(nlohmann::json(raid).get<Raid>(), raid);
}

TEST(DailyRaid, DecodingRejectsMalformedRecords) {
    const nlohmann::json good = Raid::today(atUnixSeconds(0));
    struct Mutation {
        const char* key;
        nlohmann::json value;  // null here means "remove the key"
    };
    // The library's own numeric conversion casts between number kinds: 1.5 would become 1, 120.5
    // would become 120 and -1 a huge seed. Those rows therefore pass only if decoding checks the
    // number's kind itself. Missing keys and wrong types throw different exceptions with a common
    // base, which is what the test expects.
    const Mutation mutations[] = {
        {"dateISO", nullptr},        {"globalSeed", -1},         {"globalSeed", 1.5},
        {"globalSeed", "17"},        {"squallCycleSec", 120.5},  {"bonusScrapMultiplier", "2"},
        {"featuredBossCallsign", 3}, {"leaderboardID", nullptr},
    };
    for (const auto& m : mutations) {
        SCOPED_TRACE(std::string(m.key) + " = " + m.value.dump());
        // A fresh copy for each row, so exactly one field is wrong at a time.
        nlohmann::json bad = good;
        if (m.value.is_null()) {
            bad.erase(m.key);
        } else {
            bad[m.key] = m.value;
        }
        // Starts at the defaults so that a partial write would show. With leaderboardID removed,
        // the other fields are valid, so the decoder must read everything before it assigns to the
        // target.
        Raid decoded;
        EXPECT_THROW(bad.get_to(decoded), nlohmann::json::exception);
        EXPECT_EQ(decoded, Raid{});  // nothing half-decoded
    }
}

TEST(DailyRaid, LeaderboardIdIsReverseDnsEndingInDailyRaidScore) {
    const std::string_view id = Raid::dailyRaidLeaderboardID;
    // Strictly longer, so the suffix on its own does not pass as an identifier.
    ASSERT_GT(id.size(), std::string_view(".daily_raid_score").size());
    EXPECT_TRUE(id.ends_with(".daily_raid_score"));
    EXPECT_TRUE(id.starts_with("com."));
}

}  // namespace
