/*
 * Stateless arithmetic for the studio: elapsed-time text, limits for the bubble's scale and
 * offset, the meter's animation and the recording's file name.
 */
#include "studio/CreatorStudioRules.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace CreatorStudioRules {

std::string formattedRecordingTime(std::int64_t ticks) {
    const std::int64_t minutes = ticks / 240;
    // The remainder of whole seconds after full minutes: 250 ticks are 62 seconds, so minutes is
    // 1, seconds is 2 and the text is "01:02".
    const std::int64_t seconds = (ticks / 4) - 60 * ((ticks / 4) / 60);
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64, minutes, seconds);
    return text;
}

double clampScale(double scale) { return std::min(std::max(scale, minScale), maxScale); }

Offset clampOffset(Offset offset, double containerWidth, double containerHeight) {
    // The 40 floor keeps small containers usable: a width of 50 would allow only 22.
    const double limitX = std::max(0.44 * containerWidth, 40.0);
    const double limitY = std::max(0.42 * containerHeight, 40.0);
    return {std::min(std::max(offset.width, -limitX), limitX),
            std::min(std::max(offset.height, -limitY), limitY)};
}

double micActivityLevel(double unixSeconds, bool isMicIncluded) {
    if (!isMicIncluded) return 0;
    return 0.18 + 0.55 * std::abs(std::sin(4.7 * unixSeconds) * std::cos(2.3 * unixSeconds));
}

std::string recordingFileName(std::string_view gameTitle, std::int64_t unixSeconds) {
    const std::string suffix = "_CreatorRec_" + std::to_string(unixSeconds) + ".mp4";
    constexpr std::size_t maxNameBytes = 255;
    std::string title(gameTitle);
    for (char& c : title) {
        if (c == ' ' || c == '/' || c == '\0') c = '_';
    }
    if (title.size() + suffix.size() > maxNameBytes) {
        // A ten-digit time makes the suffix 26 bytes, so cut starts at 229. title[cut] is the
        // first byte dropped; if it continues a character, that whole character goes.
        std::size_t cut = maxNameBytes - suffix.size();
        // Back off over UTF-8 continuation bytes, so no character is split.
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
        title.resize(cut);
    }
    return title + suffix;
}

}  // namespace CreatorStudioRules
