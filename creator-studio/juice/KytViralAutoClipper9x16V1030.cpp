#include "juice/KytViralAutoClipper9x16V1030.h"

#include <pwd.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "media/MP4Writer.h"

namespace fs = std::filesystem;

namespace {

fs::path homeDirectory() {
    // A relative HOME is passed over, since the result would then depend on the working directory.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // The strings of entry live in buffer, so the path returned below must be its own copy. If the
    // buffer is too small the call fails and the root directory is used.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "/";
}

// XDG_VIDEOS_DIR from user-dirs.dirs: lines of the form XDG_VIDEOS_DIR="$HOME/Videos" or
// XDG_VIDEOS_DIR="/absolute/path", shell-quoted with backslash escapes; the last one wins, as
// when the file is sourced. Anything else is not a usable value.
std::optional<fs::path> userVideosDirectory(const fs::path& home) {
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        config = xdg;
    } else {
        config = home / ".config";
    }
    std::ifstream file(config / "user-dirs.dirs");
    std::optional<fs::path> found;
    std::string line;
    constexpr std::string_view key = "XDG_VIDEOS_DIR=\"";
    while (std::getline(file, line)) {
        // Only leading blanks are skipped, so a line commented out with # does not match the key.
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string value;
        bool closed = false;
        for (std::size_t i = start + key.size(); i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (line[i] == '"') {
                closed = true;
                break;
            } else {
                value += line[i];
            }
        }
        if (!closed) {
            continue;
        }
        constexpr std::string_view homeVariable = "$HOME";
        // The variable must be a whole word: "$HOME/Videos" is accepted, while "$HOMEWORK/x" is
        // not.
        if (value.compare(0, homeVariable.size(), homeVariable) == 0 &&
            (value.size() == homeVariable.size() || value[homeVariable.size()] == '/')) {
            // relative_path drops the leading slash. Without it, joining "/Videos" to home would
            // give "/Videos", because an absolute right side replaces the left.
            found = home / fs::path(value.substr(homeVariable.size())).relative_path();
        } else if (!value.empty() && value[0] == '/') {
            found = fs::path(value);
        }
    }
    return found;
}

}  // namespace

fs::path KytViralAutoClipper9x16V1030::defaultClipsDirectory() {
    const fs::path home = homeDirectory();
    const fs::path videos = userVideosDirectory(home).value_or(home / "Videos");
    fs::path clips = (videos / "QuorvexClips").lexically_normal();
    std::error_code ignored;
    // A failure is not reported here. The export creates the output's parent again and throws
    // there.
    fs::create_directories(clips, ignored);
    return clips;
}

// The longest title kept in a file name, in bytes: with "_Highlight_", the seconds, a "-N" for a
// taken name and ".mp4" the name stays well within the 255 bytes a file name may have.
constexpr std::size_t kMaxTitleBytes = 200;

namespace {

// The longest prefix of UTF-8 text of at most `limit` bytes that ends between two grapheme
// clusters (user-perceived characters), so no letter loses its accent and no emoji is split.
std::size_t graphemePrefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status);
    std::size_t cut = 0;
    if (U_SUCCESS(status)) {
        ubrk_setUText(breaks, utext, &status);
        for (int32_t at = ubrk_first(breaks);
             U_SUCCESS(status) && at != UBRK_DONE && static_cast<std::size_t>(at) <= limit;
             at = ubrk_next(breaks)) {
            cut = static_cast<std::size_t>(at);
        }
    }
    ubrk_close(breaks);
    utext_close(utext);
    return cut;
}

}  // namespace

std::string KytViralAutoClipper9x16V1030::highlightFileName(std::string_view gameTitle,
                                                            std::int64_t unixSeconds) {
    std::string name;
    name.reserve(gameTitle.size());
    for (std::size_t i = 0; i < gameTitle.size(); ++i) {
        const auto c = static_cast<unsigned char>(gameTitle[i]);
        // Spaces, "/", and control characters (C0, DEL and, as UTF-8, C1) become "_".
        if (c == ' ' || c == '/' || c < 0x20 || c == 0x7F) {
            name += '_';
        } else if (c == 0xC2 && i + 1 < gameTitle.size() &&
                   static_cast<unsigned char>(gameTitle[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(gameTitle[i + 1]) <= 0x9F) {
            name += '_';
            ++i;
        } else {
            name += static_cast<char>(c);
        }
    }
    name.resize(graphemePrefix(name, kMaxTitleBytes));
    name.append("_Highlight_").append(std::to_string(unixSeconds)).append(".mp4");
    return name;
}

std::int64_t KytViralAutoClipper9x16V1030::frameCount(double durationSeconds, int fps) {
    if (fps <= 0) {
        throw std::invalid_argument("clip export: fps must be positive, got " +
                                    std::to_string(fps));
    }
    const double product = durationSeconds * static_cast<double>(fps);
    // Tested before the cast below, because converting NaN or a too large double to an integer is
    // undefined.
    if (!std::isfinite(product) || product >= 0x1p62) {
        throw std::invalid_argument("clip export: " + std::to_string(durationSeconds) + " s at " +
                                    std::to_string(fps) + " fps is not a frame count");
    }
    // Fractions are cut off and 30 frames is the minimum: 2.55 s at 30 fps gives 76 frames, 0.5 s
    // gives 30 instead of 15.
    return std::max<std::int64_t>(static_cast<std::int64_t>(product), 30);
}

KytViralClipReceiptV1030 KytViralAutoClipper9x16V1030::exportVerticalViralClip(
    const std::string& gameTitle, const std::string& highlightHeadline,
    const std::string& statBadge, const quorvex::juice::ClipPicture* sourceGameplayImage,
    const std::optional<fs::path>& outputURL, double durationSeconds, int fps) {
    using quorvex::juice::kViralClipHeight;
    using quorvex::juice::kViralClipWidth;

    const std::int64_t frames = frameCount(durationSeconds, fps);
    // Shapes the texts and copies the picture before any file is touched.
    const quorvex::juice::ViralClipFramePainter painter(gameTitle, highlightHeadline, statBadge,
                                                        sourceGameplayImage);

    // Without a location the clip is named after the title and the second; a finished clip of
    // that name is never replaced: the new one takes the first free "-2", "-3", ... instead.
    fs::path output;
    if (outputURL) {
        output = *outputURL;
    } else {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        output = defaultClipsDirectory() /
                 highlightFileName(gameTitle,
                                   std::chrono::duration_cast<std::chrono::seconds>(now).count());
    }
    const bool replaceExisting = outputURL.has_value();

    if (output.has_parent_path()) {
        fs::create_directories(output.parent_path());
    }
    // The writer puts the finished file in place only once it is complete, so an existing clip is
    // replaced without being lost when this export fails. A folder at the path is never replaced.
    if (fs::is_directory(output)) {
        throw fs::filesystem_error("clip export: the output is a folder", output,
                                   std::make_error_code(std::errc::is_a_directory));
    }

    quorvex::media::MP4WriterSettings settings;
    settings.width = kViralClipWidth;
    settings.height = kViralClipHeight;
    settings.fps = fps;
    settings.averageBitRateBps = averageBitRateBps;
    settings.keyFrameIntervalFrames = fps;
    quorvex::media::MP4Writer writer(output, settings);

    constexpr std::ptrdiff_t bytesPerRow = std::ptrdiff_t{kViralClipWidth} * 4;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bytesPerRow) * kViralClipHeight);
    for (std::int64_t i = 0; i < frames; ++i) {
        painter.draw(i, frames, pixels.data(), bytesPerRow);
        writer.appendVideoFrame(i, pixels.data(), bytesPerRow);
    }
    if (replaceExisting) {
        quorvex::media::removeStaleTemporaries(output);
        writer.finish();
    } else {
        output = writer.finishStaged().placeWithoutReplacing();
    }

    KytViralClipReceiptV1030 receipt;
    receipt.outputPath = output.string();
    receipt.width = kViralClipWidth;
    receipt.height = kViralClipHeight;
    receipt.frameCount = frames;
    receipt.durationSeconds = static_cast<double>(frames) / static_cast<double>(fps);
    receipt.fileSizeBytes = static_cast<std::int64_t>(fs::file_size(output));
    receipt.gameTitle = gameTitle;
    receipt.highlightHeadline = highlightHeadline;
    return receipt;
}
