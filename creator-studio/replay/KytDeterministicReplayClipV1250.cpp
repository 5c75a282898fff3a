/*
 * Writes and reads the compact replay format: a 20-byte header, then 8 bytes per input frame, then
 * 4 bytes per bookmark, all little-endian. The header holds the magic at offset 0, the seed at 4,
 * the frame count at 12 and the bookmark count at 16. Encoder and decoder list the fields
 * separately, so a layout change must be made in both.
 */
#include "replay/KytDeterministicReplayClipV1250.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

template <typename T>
void appendLE(std::vector<std::uint8_t>& out, T value) {
    using U = std::make_unsigned_t<T>;
    // Shifting happens on the unsigned form, so an int16 of -2 becomes 0xFFFE and is written as FE
    // FF.
    auto bits = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out.push_back(static_cast<std::uint8_t>(bits));
        if constexpr (sizeof(T) > 1) bits = static_cast<U>(bits >> 8);
    }
}

template <typename T>
T readLE(const std::uint8_t* p) {
    std::make_unsigned_t<T> bits = 0;
    // Starts at the highest byte and works down. Reading single bytes keeps the result independent
    // of host byte order and alignment.
    for (std::size_t i = sizeof(T); i-- > 0;) {
        bits = static_cast<std::make_unsigned_t<T>>((bits << 8) | p[i]);
    }
    return static_cast<T>(bits);
}

constexpr std::uint64_t maxCount = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::vector<std::uint8_t> KytDeterministicReplayClipV1250::encodeCompactBinary() const {
    // Checked first, because the casts to 32 bits below would silently drop the upper part of a
    // larger count.
    if (frames.size() > maxCount || highlightTickBookmarks.size() > maxCount) {
        throw std::length_error("replay clip: more than 4294967295 frames or bookmarks");
    }
    std::vector<std::uint8_t> out;
    out.reserve(headerSize + 8 * frames.size() + 4 * highlightTickBookmarks.size());
    appendLE(out, magic);
    appendLE(out, seed_);
    appendLE(out, static_cast<std::uint32_t>(frames.size()));
    appendLE(out, static_cast<std::uint32_t>(highlightTickBookmarks.size()));
    for (const KytReplayInputFrameV1250& f : frames) {
        appendLE(out, f.dtMs);
        appendLE(out, f.moveForwardQ);
        appendLE(out, f.moveStrafeQ);
        appendLE(out, f.yawDeltaQ);
        appendLE(out, f.actionMask);
        appendLE(out, f.pad);
    }
    for (std::int64_t tick : highlightTickBookmarks) {
        // -5 is stored as 0 and 4294967296 as 4294967295, so such bookmarks do not survive a round
        // trip unchanged.
        const std::int64_t clamped = std::clamp<std::int64_t>(tick, 0, maxCount);
        appendLE(out, static_cast<std::uint32_t>(clamped));
    }
    return out;
}

std::optional<KytDeterministicReplayClipV1250> KytDeterministicReplayClipV1250::decodeCompactBinary(
    std::span<const std::uint8_t> bytes, std::string title) noexcept {
    // Guards the fixed-offset header reads below, including the case of an empty span.
    if (bytes.size() < headerSize) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    if (readLE<std::uint32_t>(p) != magic) return std::nullopt;
    const std::uint64_t seed = readLE<std::uint64_t>(p + 4);
    // Counts are widened to 64 bits before the size is computed; 2 frames and 1 bookmark need 20 +
    // 16 + 4 = 40 bytes.
    const std::uint64_t n = readLE<std::uint32_t>(p + 12);
    const std::uint64_t m = readLE<std::uint32_t>(p + 16);
    // At most 20 + 8 * (2^32 - 1) + 4 * (2^32 - 1): no overflow in 64 bits. Checked before any
    // allocation, so a header cannot make the decoder reserve memory the bytes do not back.
    if (bytes.size() < headerSize + 8 * n + 4 * m) return std::nullopt;

    std::vector<KytReplayInputFrameV1250> frames(n);
    const std::uint8_t* f = p + headerSize;
    // Each pass consumes exactly 8 bytes, which leaves f at the first bookmark.
    for (KytReplayInputFrameV1250& frame : frames) {
        frame.dtMs = readLE<std::uint16_t>(f);
        frame.moveForwardQ = static_cast<std::int8_t>(f[2]);
        frame.moveStrafeQ = static_cast<std::int8_t>(f[3]);
        frame.yawDeltaQ = readLE<std::int16_t>(f + 4);
        frame.actionMask = f[6];
        frame.pad = 0;  // whatever the wire says
        f += 8;
    }
    std::vector<std::int64_t> bookmarks(m);
    for (std::int64_t& tick : bookmarks) {
        tick = readLE<std::uint32_t>(f);
        f += 4;
    }
    return KytDeterministicReplayClipV1250(seed, std::move(title), std::move(frames),
                                           std::move(bookmarks));
}
