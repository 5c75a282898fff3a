#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::juice {

// A decoded picture for a clip: 8-bit RGBA with straight (not premultiplied) alpha, rows top
// first, tightly packed.
struct ClipPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes
};

inline constexpr int kViralClipWidth = 1080;
inline constexpr int kViralClipHeight = 1920;

// Draws the frames of a vertical highlight clip: the zooming, shaking picture (or the animated
// placeholder), the broadcast bands, accent line, recording dot, progress bar and the three
// texts. The layout is designed in a 1080x1920 canvas with the origin at the bottom left and y up;
// the pixels come out with row 0 at the top.
//
// Construction does the work every frame shares (text shaping, font lookup, the picture's
// premultiplied copy), so per-frame cost is drawing only. One thread at a time per painter (the
// picture's Cairo surface is shared by every frame); separate painters may draw concurrently.
class ViralClipFramePainter {
  public:
    // The picture is copied; null draws the placeholder scene. Throws std::invalid_argument when
    // the picture's byte count does not match its size or a side exceeds 32767 pixels. Texts are
    // UTF-8; invalid sequences draw as U+FFFD. The title is upper-cased with Unicode's full case
    // mapping.
    ViralClipFramePainter(std::string_view gameTitle, std::string_view highlightHeadline,
                          std::string_view statBadge, const ClipPicture* picture);
    ~ViralClipFramePainter();
    ViralClipFramePainter(const ViralClipFramePainter&) = delete;
    ViralClipFramePainter& operator=(const ViralClipFramePainter&) = delete;

    // Frame frameIndex of frameCount (progress frameIndex / (frameCount - 1)) into 1080x1920
    // premultiplied BGRA pixels (opaque), bytesPerRow >= 4320 and a multiple of 4.
    // Preconditions: frameCount >= 2, 0 <= frameIndex < frameCount.
    void draw(std::int64_t frameIndex, std::int64_t frameCount, std::uint8_t* bgra,
              std::ptrdiff_t bytesPerRow) const;

    // The same at a progress p in [0, 1].
    void drawAtProgress(double progress, std::uint8_t* bgra, std::ptrdiff_t bytesPerRow) const;

    // The upper-cased title as drawn (UTF-8).
    const std::string& drawnTitle() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvex::juice
