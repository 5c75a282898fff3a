#pragma once

#include "cinema/KytCinemaLensMMV950.h"
#include "cinema/KytDocumentaryShotScoreV950.h"
#include "cinema/KytNPCEyeGazeStateV950.h"

namespace quorvex::cinema {

struct Float2 {
    float x = 0;
    float y = 0;
};

struct Float3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

}  // namespace quorvex::cinema

// Lens defocus, footage scoring and NPC eye gaze for a documentary-filming game. Everything is
// single precision with pi taken as 3.1415925, so results match to the bit on every machine that
// rounds float arithmetic as IEEE 754 says. Pure functions; safe to call from any thread.
struct KytVirtualCinematographerV950 {
    KytVirtualCinematographerV950() = delete;

    static constexpr float pi = 3.1415925f;
    static constexpr float twoPi = 6.283185f;

    // Normalised blur, 0 exactly at the focus distance, saturating at 1. A NaN input gives 1.
    static float circleOfConfusion01(float depthMeters, float focusMeters,
                                     KytCinemaLensMMV950 lens);

    // Rates a frame for composition (power points of thirds and centre), distance (best at 12 m),
    // rarity and action. Speeds are meant to be 0 or more; a negative one lowers the score below
    // its usual floor of 28 and is kept as given. Input that is not a number counts as its worst
    // case: NaN position -> composition 0, NaN distance -> proximity 0.1, NaN rarity -> common,
    // NaN speed -> still. The score is clamped to +-2^60 so it and its payout always fit.
    static KytDocumentaryShotScoreV950 scoreFootageFrame(quorvex::cinema::Float2 subjectScreenUV,
                                                         float distanceMeters,
                                                         float subjectRarity01,
                                                         float actionVelocityMPS);

    // Eyes turn toward the player within +-0.55 rad of yaw and +-0.35 rad of pitch, blink in the
    // last 0.18 s of every 3.8 s (never at negative times) and dart when stress exceeds 0.55.
    // npcForwardXZ is (x, z) on the ground. A time that is not finite neither blinks nor darts;
    // positions that are not numbers leave the eyes centred.
    static KytNPCEyeGazeStateV950 evaluateNPCEyeGaze(quorvex::cinema::Float3 npcHeadPos,
                                                     quorvex::cinema::Float2 npcForwardXZ,
                                                     quorvex::cinema::Float3 playerEyePos,
                                                     float timeSec, float stress01);

    // The verdict line of an integer score.
    static const char* verdict(std::int64_t totalViralScore);
};
