#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

// One UTC day's Manhattan raid: every field follows from the date alone, so all players of a day
// share seed, squall rhythm, boss and scrap bonus. Plain value; safe to use from any thread.
struct KytDailySeededManhattanRaidV1250 {
    std::string dateISO;              // "yyyy-MM-dd" of the UTC day
    std::uint64_t globalSeed = 0;     // FNV-1a 64 of dateISO's UTF-8 bytes
    std::int64_t squallCycleSec = 0;  // 95 ... 139
    std::string featuredBossCallsign;
    double bonusScrapMultiplier = 0;  // 1.5, 1.75, 2.0 or 2.25
    std::string leaderboardID;

    // Must match the leaderboard registered for the game; the same for every day.
    static constexpr std::string_view dailyRaidLeaderboardID =
        "com.quorvex.gloamfell.daily_raid_score";

    // The raid of the UTC calendar day containing `date`. The day is written with ASCII digits
    // whatever the process locale, so every machine derives the same seed.
    static KytDailySeededManhattanRaidV1250 today(std::chrono::system_clock::time_point date);

    // The raid for an already formatted day; `dateISO` is hashed as given.
    static KytDailySeededManhattanRaidV1250 derive(std::string dateISO);

    // 64-bit FNV-1a: offset basis 0xcbf29ce484222325, prime 0x100000001b3, XOR then multiply.
    static std::uint64_t fnv1a64(std::string_view bytes);

    // The context value a score submission carries: the low 16 bits of the raid's seed.
    std::uint64_t submissionContext() const { return globalSeed & 0xFFFF; }

    // Submits score to the daily leaderboard for the signed-in community account, with the
    // submission context; does nothing without an account. Returns at once: the submission runs
    // on the community worker thread, and its result, success or not, is dropped.
    void submitDailyScoreToGameCenter(std::int64_t score) const;

    bool operator==(const KytDailySeededManhattanRaidV1250&) const = default;
};

// Keyed by field name in declaration order. Decoding throws nlohmann::json exceptions on a missing
// key or a value of the wrong type; it takes the fields as stored and does not re-derive them.
void to_json(nlohmann::json& json, const KytDailySeededManhattanRaidV1250& raid);
void from_json(const nlohmann::json& json, KytDailySeededManhattanRaidV1250& raid);
void to_json(nlohmann::ordered_json& json, const KytDailySeededManhattanRaidV1250& raid);
void from_json(const nlohmann::ordered_json& json, KytDailySeededManhattanRaidV1250& raid);
