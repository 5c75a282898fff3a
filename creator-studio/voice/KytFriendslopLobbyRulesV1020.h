#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "voice/KytProximityVoiceSpeakerV1020.h"

// The voice lobby's rules as plain functions: room codes, the simulated chatter and the state of a
// participant's activity dot. No Qt; the lobby controller calls these and only stores results.
struct KytFriendslopLobbyRulesV1020 {
    KytFriendslopLobbyRulesV1020() = delete;

    // A uniform draw from 0 ... bound - 1 (bound > 0) from the kernel's secure random source
    // (getrandom), without modulo bias. Blocks only while the kernel's pool is not yet seeded, at
    // boot. Throws std::system_error if the kernel refuses (no getrandom at all).
    static std::uint32_t secureUniformBelow(std::uint32_t bound);

    // prefix + "-" + a uniform number 1000 ... 9999 in decimal. Codes in use are not avoided.
    static std::string roomCode(std::string_view prefix);
    // The same with the number given (1000 ... 9999), for callers that draw it themselves.
    static std::string roomCode(std::string_view prefix, std::uint32_t number);

    // The banner after a new room code.
    static std::string bannerForNewRoom(std::string_view roomCode);

    // The level the participant at list index `index` shows at `timeSec`, all in single precision:
    // 0 when muted or proximity voice is off; the local player breathes with |sin(3.1 t)| while its
    // microphone is live; the others speak in bursts where sin(2.1 i + t (0.7 i + 1.8)) peaks.
    static float chatterLevel(const KytProximityVoiceSpeakerV1020& speaker, int index,
                              float timeSec, bool isProximityVoiceEnabled, bool isMicLive);

    enum class DotState { speaking, muted, silent };
    // Muted wins over speaking; speaking needs a level above 0.2 and proximity voice on.
    static DotState dotState(const KytProximityVoiceSpeakerV1020& speaker,
                             bool isProximityVoiceEnabled);
};
