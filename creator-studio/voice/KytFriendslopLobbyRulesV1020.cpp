/*
 * Computes room codes, banner text, simulated levels and dot states without keeping any state
 * between calls. A random code is a uniform draw shifted into the four-digit range and appended to
 * the prefix. Levels depend on time, list index and switches, not on the previous level, while the
 * dot is derived from whatever level is stored.
 */
#include "voice/KytFriendslopLobbyRulesV1020.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

std::uint32_t KytFriendslopLobbyRulesV1020::secureUniformBelow(std::uint32_t bound) {
    // Draws at or above the largest multiple of bound would favour the low residues; redraw them.
    const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() -
                                std::numeric_limits<std::uint32_t>::max() % bound;
    for (;;) {
        std::uint32_t draw = 0;
        const ssize_t got = ::getrandom(&draw, sizeof draw, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        if (got != static_cast<ssize_t>(sizeof draw)) continue;  // interrupted part-way
        if (draw < limit) return draw % bound;
    }
}

std::string KytFriendslopLobbyRulesV1020::roomCode(std::string_view prefix) {
    // The draw is 0 to 8999, so the sum always has four digits and needs no padding.
    return roomCode(prefix, 1000 + secureUniformBelow(9000));
}

std::string KytFriendslopLobbyRulesV1020::roomCode(std::string_view prefix, std::uint32_t number) {
    std::string code(prefix);
    code += '-';
    code += std::to_string(number);
    return code;
}

std::string KytFriendslopLobbyRulesV1020::bannerForNewRoom(std::string_view roomCode) {
    std::string banner = "New 4P Room ";
    banner += roomCode;
    banner += " Open!";
    return banner;
}

float KytFriendslopLobbyRulesV1020::chatterLevel(const KytProximityVoiceSpeakerV1020& speaker,
                                                 int index, float timeSec,
                                                 bool isProximityVoiceEnabled, bool isMicLive) {
    if (speaker.isMuted || !isProximityVoiceEnabled) return 0.0f;
    if (speaker.isLocalPlayer) {
        // Ranges from 0.18 to 0.43; at 0.5 s, |sin(1.55)| is almost 1 and gives about 0.43.
        return isMicLive ? std::fabs(std::sin(timeSec * 3.1f)) * 0.25f + 0.18f : 0.0f;
    }
    const float i = static_cast<float>(index);
    const float h = std::sin(i * 2.1f + timeSec * (i * 0.7f + 1.8f));
    // At time 0, index 1 gives sin(2.1) = 0.863 and so a level of 0.658. The peak is 0.945, and
    // the dot's 0.2 threshold is passed once h exceeds about 0.645.
    return h > 0.55f ? (h - 0.55f) * 2.1f : 0.04f;
}

KytFriendslopLobbyRulesV1020::DotState KytFriendslopLobbyRulesV1020::dotState(
    const KytProximityVoiceSpeakerV1020& speaker, bool isProximityVoiceEnabled) {
    if (speaker.isMuted) return DotState::muted;
    if (speaker.voiceActivityLevel > 0.2f && isProximityVoiceEnabled) return DotState::speaking;
    return DotState::silent;
}
