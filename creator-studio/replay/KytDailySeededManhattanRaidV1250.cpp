/*
 * Builds a day's raid from its date text, converts raids to and from JSON, and submits scores.
 * `today` formats the UTC day and hands the text to `derive`, which hashes it once and takes the
 * squall cycle, boss and bonus from that single seed. A change to the date format, the hash or the
 * boss table therefore changes the raid of existing dates. The JSON overloads all go through one
 * `encode` and `decode` pair, so both JSON types share the same keys and checks.
 */
#include "replay/KytDailySeededManhattanRaidV1250.h"

#include <array>
#include <nlohmann/json.hpp>

#include "community/CommunityClient.h"

namespace {

// Indexed by seed % 5 in `derive`, so the order matters and the divisor must equal the number of
// entries.
constexpr std::array<std::string_view, 5> kBossCallsigns{
    "IRON JAW", "MERCY SCALPEL", "CONED REAPER", "SUBWAY BUTCHER", "TIMES SQUARE HOWLER",
};

// Zero-padded decimal digits written by hand: no stream or C locale facet can change them.
void appendDigits(std::string& out, long long value, int width) {
    // A 64-bit value has at most 20 digits, and `width` must not exceed the buffer's 24. Digits
    // are stored last one first and then read backwards: 7 at width 2 is stored as '7', '0' and
    // comes out as "07".
    char buffer[24];
    int length = 0;
    // Negates in unsigned arithmetic, because negating the smallest long long directly would
    // overflow.
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
        buffer[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (length < width) buffer[length++] = '0';
    // The sign is not counted in the width: -5 at width 4 gives "-0005".
    if (value < 0) out.push_back('-');
    while (length > 0) out.push_back(buffer[--length]);
}

template <typename Json>
void encode(Json& json, const KytDailySeededManhattanRaidV1250& raid) {
    json = Json::object();
    json["dateISO"] = raid.dateISO;
    json["globalSeed"] = raid.globalSeed;
    json["squallCycleSec"] = raid.squallCycleSec;
    json["featuredBossCallsign"] = raid.featuredBossCallsign;
    json["bonusScrapMultiplier"] = raid.bonusScrapMultiplier;
    json["leaderboardID"] = raid.leaderboardID;
}

template <typename Json>
void decode(const Json& json, KytDailySeededManhattanRaidV1250& raid) {
    // Filled separately and moved into `raid` at the end, so an exception on any field leaves the
    // caller's object as it was.
    KytDailySeededManhattanRaidV1250 decoded;
    json.at("dateISO").get_to(decoded.dateISO);
    // A negative or fractional seed is not a seed; get<uint64_t> would convert it silently.
    const auto& seed = json.at("globalSeed");
    // Parsed non-negative integers are stored as unsigned, but a JSON value built in code from a
    // signed int is stored as signed; the second test accepts those too.
    if (!seed.is_number_unsigned() &&
        !(seed.is_number_integer() && seed.template get<std::int64_t>() >= 0)) {
        throw Json::type_error::create(302, "globalSeed must be an unsigned integer", &seed);
    }
    decoded.globalSeed = seed.template get<std::uint64_t>();
    const auto& squall = json.at("squallCycleSec");
    // get<int64_t> would cut 95.5 to 95 without an error, so floating-point values are refused
    // first.
    if (!squall.is_number_integer()) {
        throw Json::type_error::create(302, "squallCycleSec must be an integer", &squall);
    }
    decoded.squallCycleSec = squall.template get<std::int64_t>();
    json.at("featuredBossCallsign").get_to(decoded.featuredBossCallsign);
    const auto& bonus = json.at("bonusScrapMultiplier");
    // Integers pass as well: a stored 2 decodes as 2.0.
    if (!bonus.is_number()) {
        throw Json::type_error::create(302, "bonusScrapMultiplier must be a number", &bonus);
    }
    decoded.bonusScrapMultiplier = bonus.template get<double>();
    json.at("leaderboardID").get_to(decoded.leaderboardID);
    raid = std::move(decoded);
}

}  // namespace

std::uint64_t KytDailySeededManhattanRaidV1250::fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        // Where char is signed, a byte of 0x80 or more would otherwise sign-extend and flip the
        // hash's upper bits too. The multiplication wraps modulo 2^64, as the algorithm requires.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

KytDailySeededManhattanRaidV1250 KytDailySeededManhattanRaidV1250::derive(std::string dateISO) {
    KytDailySeededManhattanRaidV1250 raid;
    // Must come before the move below, which leaves `dateISO` with unspecified contents.
    raid.globalSeed = fnv1a64(dateISO);
    raid.dateISO = std::move(dateISO);
    // A seed of 1007 gives 1007 % 45 = 17, so 112 seconds; 1007 % 5 = 2, so CONED REAPER; and 1007
    // & 3 = 3, so 2.25. As 45 is a multiple of 5, the squall length also determines the boss.
    raid.squallCycleSec = static_cast<std::int64_t>(raid.globalSeed % 45) + 95;
    raid.featuredBossCallsign = std::string(kBossCallsigns[raid.globalSeed % 5]);
    raid.bonusScrapMultiplier = static_cast<double>(raid.globalSeed & 3) / 4.0 + 1.5;
    raid.leaderboardID = std::string(dailyRaidLeaderboardID);
    return raid;
}

KytDailySeededManhattanRaidV1250 KytDailySeededManhattanRaidV1250::today(
    std::chrono::system_clock::time_point date) {
    using namespace std::chrono;
    // floor, not a cast: an instant before 1970 still belongs to the day that contains it.
    const year_month_day day{floor<days>(date)};
    std::string iso;
    iso.reserve(10);
    // 7 March 2025 becomes "2025-03-07"; the padding matters because the text itself is hashed.
    appendDigits(iso, static_cast<int>(day.year()), 4);
    iso.push_back('-');
    appendDigits(iso, static_cast<unsigned>(day.month()), 2);
    iso.push_back('-');
    appendDigits(iso, static_cast<unsigned>(day.day()), 2);
    return derive(std::move(iso));
}

// The task holds copies of the board, score and context and not `this`, so the raid may be
// destroyed before it runs.
void KytDailySeededManhattanRaidV1250::submitDailyScoreToGameCenter(std::int64_t score) const {
    // Even the account lookup reads files, so all of it happens off the caller's thread.
    quorvex::community::runInBackground(
        [board = leaderboardID, score, context = static_cast<std::int64_t>(submissionContext())] {
            quorvex::community::submitScore(board, score, context);
        });
}

void to_json(nlohmann::json& json, const KytDailySeededManhattanRaidV1250& raid) {
    encode(json, raid);
}
void from_json(const nlohmann::json& json, KytDailySeededManhattanRaidV1250& raid) {
    decode(json, raid);
}
// ordered_json keeps the order in which `encode` inserts the keys, while plain json sorts them by
// name and so starts with bonusScrapMultiplier.
void to_json(nlohmann::ordered_json& json, const KytDailySeededManhattanRaidV1250& raid) {
    encode(json, raid);
}
void from_json(const nlohmann::ordered_json& json, KytDailySeededManhattanRaidV1250& raid) {
    decode(json, raid);
}
