#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The creator studio's arithmetic, apart from the observable controller that applies it.
namespace CreatorStudioRules {

// The clock ticks four times a second; the elapsed count is in ticks.
inline constexpr int clockIntervalMs = 250;

inline constexpr double minScale = 0.55;
inline constexpr double maxScale = 2.2;
inline constexpr double scaleStep = 0.18;  // the bubble's minus and plus buttons

struct Offset {
    double width = 0;
    double height = 0;
    bool operator==(const Offset&) const = default;
};

// "MM:SS" of a tick count: four ticks are one displayed second.
std::string formattedRecordingTime(std::int64_t ticks);

double clampScale(double scale);

// Each axis within +-max(0.44 * width, 40) and +-max(0.42 * height, 40) of the anchor.
Offset clampOffset(Offset offset, double containerWidth, double containerHeight);

// The microphone meter's animation at unixSeconds: 0.18 + 0.55 * |sin(4.7 t) * cos(2.3 t)| while
// the microphone is included, else 0. An animation, not a measured level.
double micActivityLevel(double unixSeconds, bool isMicIncluded);

// "<title>_CreatorRec_<unixSeconds>.mp4": every space, "/" and NUL of the title becomes "_" (so the
// name stays inside its folder), and a title too long for a file name is cut at a character
// boundary so the name fits the file system's 255 bytes.
std::string recordingFileName(std::string_view gameTitle, std::int64_t unixSeconds);

}  // namespace CreatorStudioRules
