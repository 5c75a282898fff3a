#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "replay/KytReplayInputFrameV1250.h"

// A stretch of play as the simulation seed plus one quantised input frame per tick, with the tick
// indices worth showing again. The compact binary form carries no title: it travels beside it.
// It is little-endian throughout:
//
//   offset      size  field
//        0         4  magic "QXRP" (0x51585250)
//        4         8  seed, uint64
//       12         4  n, the frame count, uint32
//       16         4  m, the bookmark count, uint32
//       20     8 * n  the frames in tick order, 8 bytes each: dtMs uint16, moveForwardQ int8,
//                     moveStrafeQ int8, yawDeltaQ int16, actionMask uint8, pad uint8
//   20 + 8n   4 * m  the bookmarks, uint32 tick indices
class KytDeterministicReplayClipV1250 {
  public:
    static constexpr std::uint32_t magic = 0x51585250;  // "QXRP"
    static constexpr std::size_t headerSize = 20;

    KytDeterministicReplayClipV1250(std::uint64_t seed, std::string title,
                                    std::vector<KytReplayInputFrameV1250> frames,
                                    std::vector<std::int64_t> highlightTickBookmarks)
        : frames(std::move(frames)),
          highlightTickBookmarks(std::move(highlightTickBookmarks)),
          seed_(seed),
          title_(std::move(title)) {}

    std::uint64_t seed() const { return seed_; }
    const std::string& title() const { return title_; }

    std::vector<KytReplayInputFrameV1250> frames;      // in tick order
    std::vector<std::int64_t> highlightTickBookmarks;  // in the order they were added

    // 20 + 8 n + 4 m bytes. A negative bookmark is written as 0 and one above 4294967295 as
    // 4294967295. Throws std::length_error for more than 4294967295 frames or bookmarks, which
    // the format cannot count.
    std::vector<std::uint8_t> encodeCompactBinary() const;

    // Nothing for a short header, the wrong magic or a body shorter than its counts announce
    // (checked before anything is allocated); bytes past the announced length are ignored.
    // Never throws, never reads past the buffer.
    static std::optional<KytDeterministicReplayClipV1250> decodeCompactBinary(
        std::span<const std::uint8_t> bytes, std::string title) noexcept;

    bool operator==(const KytDeterministicReplayClipV1250& other) const {
        return seed_ == other.seed_ && title_ == other.title_ && frames == other.frames &&
               highlightTickBookmarks == other.highlightTickBookmarks;
    }

  private:
    std::uint64_t seed_;
    std::string title_;
};
