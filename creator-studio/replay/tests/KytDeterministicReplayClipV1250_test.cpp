/*
 * Pins down the quantising of input frames and the byte layout of the clip. Expected bytes and
 * sizes are written out by hand where the layout matters, and other tests encode a clip, decode it
 * and compare the two. Malformed input is built from a bare header with chosen counts, then padded
 * or cut to the length under test. The refusal of huge counts is checked by counting allocations
 * as well as by the result.
 */
#include "replay/KytDeterministicReplayClipV1250.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "testing/AllocationCounter.h"

namespace {

using Clip = KytDeterministicReplayClipV1250;
using Frame = KytReplayInputFrameV1250;
using Bytes = std::vector<std::uint8_t>;

// Sets the stored fields directly, bypassing the quantising constructor, so a test can choose
// exact values and a pad other than 0.
Frame rawFrame(std::uint16_t dtMs, std::int8_t forward, std::int8_t strafe, std::int16_t yaw,
               std::uint8_t actions, std::uint8_t pad = 0) {
    Frame f;
    f.dtMs = dtMs;
    f.moveForwardQ = forward;
    f.moveStrafeQ = strafe;
    f.yawDeltaQ = yaw;
    f.actionMask = actions;
    f.pad = pad;
    return f;
}

// Builds only the 20 header bytes: the magic, seed bytes 1 to 8, which read back as
// 0x0807060504030201, and the two counts. Callers append the body.
Bytes header(std::uint32_t frames, std::uint32_t bookmarks) {
    Bytes b = {0x50, 0x52, 0x58, 0x51, 1, 2, 3, 4, 5, 6, 7, 8};
    for (std::uint32_t v : {frames, bookmarks}) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    return b;
}

TEST(ReplayInputFrame, QuantisesRoundingHalvesAwayFromZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float move, yaw;
        int moveQ, negatedMoveQ, yawQ;
    };
    // Where scaling passes the range, the clamp follows the rounding: yaw 32.7675 scales to about
    // 32767.5, rounds to 32768 and ends at 32767.
    const Case cases[] = {
        {1.0f, 0.0125f, 100, -100, 13},
        {0.333f, -0.0125f, 33, -33, -13},
        {0.125f, 0.0005f, 13, -13, 1},  // 12.5 and 0.5: halves go away from zero
        {0.005f, 0.0015f, 1, -1, 2},
        {0.015f, 0.0025f, 2, -2, 3},
        {0.025f, -0.0035f, 3, -3, -4},
        {0.025f, 0.0105f, 3, -3, 11},
        {-0.004f, -0.0004f, 0, 0, 0},
        {1.275f, 32.7675f, 127, -128, 32767},  // 127.5 clamps; -127.5 rounds to -128
        {1.5f, 40.0f, 127, -128, 32767},
        {-2.0f, -40.0f, -128, 127, -32768},
        {-1.285f, -32.7685f, -128, 127, -32768},
        {inf, -inf, 127, -128, -32768},
        {1e30f, 1e30f, 127, -128, 32767},
        {nan, nan, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.move << " / " << c.yaw);
        // Passing the negated value as strafe tests both signs in one row and shows the uneven
        // range: 1.5 gives 127 one way and -128 the other.
        const Frame f(33, c.move, -c.move, c.yaw, 0x81);
        EXPECT_EQ(f.moveForwardQ, c.moveQ);
        EXPECT_EQ(f.moveStrafeQ, c.negatedMoveQ);
        EXPECT_EQ(f.yawDeltaQ, c.yawQ);
        EXPECT_EQ(f.dtMs, 33);
        EXPECT_EQ(f.actionMask, 0x81);
        EXPECT_EQ(f.pad, 0);
    }
}

TEST(ReplayClip, EncodesHeaderFramesAndBookmarksLittleEndianInOrder) {
    // The negative values show two's complement on the wire: -1 is FF, and -300 is 0xFED4, written
    // D4 FE. The second bookmark lies above the int32 maximum, so a signed 32-bit read would turn
    // it negative.
    const Clip clip(0x0123456789ABCDEFull, "Bridge sprint", {rawFrame(16, -1, 2, -300, 5)},
                    {0, 4000000000});
    const Bytes expected = {
        0x50, 0x52, 0x58, 0x51,                          // magic
        0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,  // seed
        0x01, 0x00, 0x00, 0x00,                          // 1 frame
        0x02, 0x00, 0x00, 0x00,                          // 2 bookmarks
        0x10, 0x00, 0xFF, 0x02, 0xD4, 0xFE, 0x05, 0x00,  // the frame
        0x00, 0x00, 0x00, 0x00,                          // tick 0
        0x00, 0x28, 0x6B, 0xEE,                          // tick 4 000 000 000
    };
    EXPECT_EQ(clip.encodeCompactBinary(), expected);
    const auto back = Clip::decodeCompactBinary(expected, "Bridge sprint");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, clip);
    EXPECT_EQ(back->highlightTickBookmarks[1], 4000000000);
}

TEST(ReplayClip, SizeIsTwentyPlusEightPerFramePlusFourPerBookmark) {
    struct Case {
        std::size_t frames, bookmarks;
    };
    // The case with 0 frames and 5 bookmarks names tick 9 in a clip without ticks. It must survive
    // unchanged, because bookmarks are not checked against the frame count, and repeated ones are
    // kept.
    for (const Case c : {Case{0, 0}, Case{3, 2}, Case{0, 5}, Case{7, 0}, Case{1000, 17}}) {
        const Clip clip(42, "t", std::vector<Frame>(c.frames, Frame(16, 0.5f, 0, 0.01f, 1)),
                        std::vector<std::int64_t>(c.bookmarks, 9));
        const Bytes bytes = clip.encodeCompactBinary();
        EXPECT_EQ(bytes.size(), 20 + 8 * c.frames + 4 * c.bookmarks);
        const auto back = Clip::decodeCompactBinary(bytes, "t");
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, clip);
    }
}

TEST(ReplayClip, ClampsBookmarksToTheUnsignedRange) {
    // A plain cast to 32 bits would wrap instead: -5 would become 4294967291 and 5000000000 would
    // become 705032704.
    const Clip clip(
        1, "b", {},
        {-5, 0, 4000000000, 4294967295, 5000000000, std::numeric_limits<std::int64_t>::min()});
    const auto back = Clip::decodeCompactBinary(clip.encodeCompactBinary(), "b");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->highlightTickBookmarks,
              (std::vector<std::int64_t>{0, 0, 4000000000, 4294967295, 4294967295, 0}));
}

TEST(ReplayClip, WritesThePadByteButReadsItAsZero) {
    const Frame padded = rawFrame(20, 3, 4, 5, 6, 7);
    const Clip clip(1, "p", {padded}, {});
    const Bytes bytes = clip.encodeCompactBinary();
    // Byte 27 is the last of the first frame: 20 header bytes plus offset 7.
    EXPECT_EQ(bytes[27], 7);
    const auto back = Clip::decodeCompactBinary(bytes, "p");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->frames[0].pad, 0);
    EXPECT_NE(back->frames[0], padded);
    EXPECT_EQ(back->frames[0], rawFrame(20, 3, 4, 5, 6));
}

TEST(ReplayClip, ChecksTheAnnouncedLengthAndIgnoresTrailingBytes) {
    Bytes announced3and3 = header(3, 3);
    // Three frames and three bookmarks need 56 bytes, so 52 is one bookmark short and 55 is one
    // byte short.
    announced3and3.resize(52, 0xAA);
    EXPECT_FALSE(Clip::decodeCompactBinary(announced3and3, "x"));
    announced3and3.resize(55, 0xAA);
    EXPECT_FALSE(Clip::decodeCompactBinary(announced3and3, "x"));
    announced3and3.resize(56, 0xAA);  // exactly 20 + 24 + 12
    EXPECT_TRUE(Clip::decodeCompactBinary(announced3and3, "x"));
    announced3and3.resize(60, 0xAA);
    EXPECT_TRUE(Clip::decodeCompactBinary(announced3and3, "x"));

    // One bookmark fewer brings the announced length to 52, which leaves 8 of the 60 bytes as
    // ignored tail. Encoding again gives 52, so the tail is not kept.
    Bytes announced3and2 = header(3, 2);
    announced3and2.resize(60, 0xAA);
    const auto clip = Clip::decodeCompactBinary(announced3and2, "x");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->seed(), 0x0807060504030201ull);
    EXPECT_EQ(clip->frames.size(), 3u);
    EXPECT_EQ(clip->highlightTickBookmarks, (std::vector<std::int64_t>{0xAAAAAAAA, 0xAAAAAAAA}));
    EXPECT_EQ(clip->encodeCompactBinary().size(), 52u);
}

TEST(ReplayClip, RefusesHugeCountsBeforeAllocating) {
    // Each of these would need gigabytes if the decoder trusted the header.
    for (const Bytes& b : {header(0xFFFFFFFF, 0), header(0, 0xFFFFFFFF),
                           header(0xFFFFFFFF, 0xFFFFFFFF), header(0x20000000, 0x40000000)}) {
        // The bare header has no body at all; the padded copy has some body, yet far less than
        // announced.
        Bytes padded = b;
        padded.resize(4096, 0);
        // The title "x" is short enough for std::string's inline buffer in the common libraries,
        // so building the argument adds nothing to the count.
        const allocation_counter::Scope scope;
        EXPECT_FALSE(Clip::decodeCompactBinary(b, "x"));
        EXPECT_FALSE(Clip::decodeCompactBinary(padded, "x"));
        EXPECT_EQ(scope.calls(), 0u);
    }
}

TEST(ReplayClip, RejectsEveryTruncationAndForeignMagic) {
    const Clip clip(99, "cut", {Frame(16, 1, -1, 0.5f, 3), Frame(17, 0, 0, 0, 0)}, {1, 0});
    const Bytes bytes = clip.encodeCompactBinary();
    // Covers lengths 0 to 43 of a 44-byte clip (20 + 16 + 8), with cuts inside the header, the
    // frames and the bookmarks.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_FALSE(Clip::decodeCompactBinary(std::span(bytes).first(size), "cut")) << size;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        Bytes bad = bytes;
        // Changing one bit in each magic byte in turn shows that all four are compared.
        bad[i] ^= 0x80;
        EXPECT_FALSE(Clip::decodeCompactBinary(bad, "cut")) << i;
    }
    // The state packet's magic is not a replay clip.
    Bytes state = bytes;
    state[1] = 0x43;
    EXPECT_FALSE(Clip::decodeCompactBinary(state, "cut"));
}

TEST(ReplayClip, RoundTripsALongClip) {
    // An hour at 60 ticks per second with bookmarks: every field's whole range is exercised.
    std::mt19937 rng(1250);
    // 60 ticks times 3600 seconds. The pad keeps its default of 0 in these frames; any other value
    // would be cleared on decoding and break the comparison.
    std::vector<Frame> frames(216000);
    for (Frame& f : frames) {
        // The order in which the arguments call rng() is unspecified, so compilers may build
        // different frames. The test holds either way, since it compares only within one run.
        f = rawFrame(static_cast<std::uint16_t>(rng()), static_cast<std::int8_t>(rng()),
                     static_cast<std::int8_t>(rng()), static_cast<std::int16_t>(rng()),
                     static_cast<std::uint8_t>(rng()));
    }
    std::vector<std::int64_t> bookmarks;
    // Gives 217 bookmarks, from 0 to 215352; the one added below is the largest the format can
    // hold.
    for (std::int64_t t = 0; t < 216000; t += 997) bookmarks.push_back(t);
    bookmarks.push_back(4294967295);
    const Clip clip(std::numeric_limits<std::uint64_t>::max(), "Long haul", frames, bookmarks);
    const Bytes bytes = clip.encodeCompactBinary();
    ASSERT_EQ(bytes.size(), 20 + 8 * frames.size() + 4 * bookmarks.size());
    const auto back = Clip::decodeCompactBinary(bytes, "Long haul");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, clip);
    // The title is not in the bytes but does count in equality, so the same bytes under another
    // title make a different clip.
    EXPECT_NE(*back, *Clip::decodeCompactBinary(bytes, "Other title"));
}

}  // namespace
