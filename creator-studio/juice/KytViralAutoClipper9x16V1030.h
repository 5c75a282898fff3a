#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "juice/KytViralClipReceiptV1030.h"
#include "juice/ViralClipFramePainter.h"

// Renders a portrait 1080x1920 highlight clip (a zooming, shaking gameplay picture or an animated
// placeholder under a broadcast-style frame with title, headline, stat badge, recording dot and
// progress bar) as an H.264 MP4. Stateless.
struct KytViralAutoClipper9x16V1030 {
    static constexpr const char* errorDomain = "QuorvexClipper";
    static constexpr std::int64_t averageBitRateBps = 6'500'000;

    // The user's videos folder (XDG_VIDEOS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, else
    // ~/Videos) plus "QuorvexClips", created with its missing parents; a failure to create it is
    // ignored. Safe to call from any thread.
    static std::filesystem::path defaultClipsDirectory();

    // "<title>_Highlight_<unixSeconds>.mp4" with every space, "/" and control character of the
    // title replaced by "_", so the name always stays inside its folder, and a title longer than
    // 200 bytes shortened at a grapheme boundary, so the name fits a file name's limit.
    static std::string highlightFileName(std::string_view gameTitle, std::int64_t unixSeconds);

    // trunc(durationSeconds * fps), at least 30. Throws std::invalid_argument when fps is not
    // positive or the product is not finite or does not fit 62 bits.
    static std::int64_t frameCount(double durationSeconds, int fps);

    // Writes the clip to outputURL, or without one to highlightFileName(gameTitle, now) in
    // defaultClipsDirectory(), and returns its receipt, whose outputPath is where the clip went.
    // Without outputURL a clip of that name is never replaced: the new one is named "-2", "-3",
    // ... before ".mp4", the first that is free (claimed atomically, so clips exported at once
    // never share a name). Blocks until the file is complete; run it off the UI thread. Frame i
    // is presented at exactly i / fps with one key frame per second.
    //
    // Throws std::filesystem::filesystem_error for the output's folder or file (an existing file
    // at outputURL is replaced only once the new one is complete; a folder there is refused),
    // quorvex::media::MP4WriterError from the encoder or muxer (nothing is left at the output
    // then), std::invalid_argument for a bad fps, duration or picture.
    static KytViralClipReceiptV1030 exportVerticalViralClip(
        const std::string& gameTitle, const std::string& highlightHeadline,
        const std::string& statBadge, const quorvex::juice::ClipPicture* sourceGameplayImage,
        const std::optional<std::filesystem::path>& outputURL, double durationSeconds, int fps);
};
