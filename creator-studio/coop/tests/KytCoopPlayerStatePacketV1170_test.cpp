/*
 * Pins down the 48-byte state packet from both sides: what the constructor stores, what
 * encodeBinary puts on the wire and what decodeBinary makes of it. Expected bytes are mostly
 * written out by hand, so a mistake shared by encoder and decoder still shows. The callsign gets
 * the most attention because it is shortened twice, to sixteen user-perceived characters when
 * stored and to sixteen bytes when sent. Malformed input is built by altering a valid packet, so
 * that each rejection or repair has one known cause.
 */
#include "coop/KytCoopPlayerStatePacketV1170.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using Packet = KytCoopPlayerStatePacketV1170;
using Bytes = std::vector<std::uint8_t>;

// The rest of the state is neutral, with flags of 0 because seat -1 means not seated, so only the
// callsign varies.
Packet withCallsign(std::string_view callsign) {
    return Packet(1, {0, 0, 0}, 0, 0, false, false, -1, callsign);
}

// The callsign occupies bytes 32 to 47, after the magic, seq, five floats and flags of four bytes
// each.
Bytes callsignField(const Packet& p) {
    const Bytes wire = p.encodeBinary();
    return Bytes(wire.begin() + 32, wire.end());
}

// A valid header followed by the given callsign field bytes (zero-padded to 16).
Bytes wireWithField(const Bytes& field) {
    // The field is overwritten on the wire because the constructor would already turn invalid
    // UTF-8 into U+FFFD. It must hold at most 16 bytes, or the copy runs past the packet.
    Bytes wire = withCallsign("x").encodeBinary();
    std::fill(wire.begin() + 32, wire.end(), 0);
    std::copy(field.begin(), field.end(), wire.begin() + 32);
    return wire;
}

Bytes utf8(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(CoopStatePacket, EncodesEveryFieldLittleEndianAtItsOffset) {
    const Packet p(0x01020304u, {1.0f, -2.5f, 0.0f}, 3.14159274f, 0.35f, true, false, 2, "Ryn");
    // The flags byte 0x0D is 1 for the core plus seat 2 stored as 3 and shifted left by two, which
    // is 12.
    const Bytes expected = {0x50, 0x43, 0x58, 0x51,  // magic
                            0x04, 0x03, 0x02, 0x01,  // seq
                            0x00, 0x00, 0x80, 0x3F,  // 1.0
                            0x00, 0x00, 0x20, 0xC0,  // -2.5
                            0x00, 0x00, 0x00, 0x00,  // 0.0
                            0xDB, 0x0F, 0x49, 0x40,  // pi as binary32
                            0x33, 0x33, 0xB3, 0x3E,  // 0.35f
                            0x0D, 0x00, 0x00, 0x00,  // core + seat 2
                            'R',  'y',  'n',  0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(p.encodeBinary(), expected);
    EXPECT_EQ(p.flags, 13u);

    const auto back = Packet::decodeBinary(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
    EXPECT_EQ(back->worldPos(), (std::array<float, 3>{1.0f, -2.5f, 0.0f}));
}

// Bit 0 is the core, bit 1 is mercy, and bits 2 to 4 hold the seat plus one, so that 0 can mean
// not seated. Core, mercy and seat 3 give 1 + 2 + 16 = 19. Seats are clamped to -1 through 6, so 9
// is sent as 6: 7 shifted left by two is 28. The int extremes check that clamping comes before the
// addition, which would overflow for the largest int.
TEST(CoopStatePacket, PacksFlagsAndClampsTheSeat) {
    struct Case {
        bool core, mercy;
        int seat;
        std::uint32_t flags;
        int seatBack;
    };
    const Case cases[] = {
        {false, false, -1, 0, -1},
        {false, false, 0, 4, 0},
        {false, false, 6, 28, 6},
        {false, false, 9, 28, 6},
        {false, false, -4, 0, -1},
        {true, false, 2, 13, 2},
        {false, true, -1, 2, -1},
        {true, true, 3, 19, 3},
        {false, false, std::numeric_limits<int>::max(), 28, 6},
        {false, false, std::numeric_limits<int>::min(), 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seat);
        const Packet p(7, {0, 0, 0}, 0, 0, c.core, c.mercy, c.seat, "A");
        EXPECT_EQ(p.flags, c.flags);
        const auto back = Packet::decodeBinary(p.encodeBinary());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->flags, c.flags);
        EXPECT_EQ(back->warthogSeat(), c.seatBack);
        EXPECT_EQ(back->carryingCore(), c.core);
        EXPECT_EQ(back->insideMercy(), c.mercy);
    }
}

// With all 32 bits set, the five used ones remain. The seat bits then hold 7, which is seat 6, so
// the result is still in range.
TEST(CoopStatePacket, DecoderClearsTheUnusedFlagBits) {
    Bytes wire = withCallsign("A").encodeBinary();
    std::fill(wire.begin() + 28, wire.begin() + 32, 0xFF);
    const auto p = Packet::decodeBinary(wire);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->flags, 0x1Fu);
    EXPECT_TRUE(p->carryingCore());
    EXPECT_TRUE(p->insideMercy());
    EXPECT_EQ(p->warthogSeat(), 6);
}

// Compares bits because a NaN is unequal even to itself and -0.0 equals 0.0, so ordinary
// comparison would fail on the one and miss a lost sign on the other. The denormal would come back
// as zero if it were flushed on the way.
TEST(CoopStatePacket, FloatsTravelAsBitPatterns) {
    const float nan = std::bit_cast<float>(0x7FC12345u);  // NaN with a payload
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    const Packet p(0xFFFFFFFFu, {nan, -inf, -0.0f}, inf, denormal, false, false, -1, "n");
    const auto back = Packet::decodeBinary(p.encodeBinary());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->seq, 0xFFFFFFFFu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->posX), 0x7FC12345u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->posY), 0xFF800000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->posZ), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back->yaw), 0x7F800000u);
    EXPECT_EQ(back->voiceRMS, denormal);
}

TEST(CoopStatePacket, RejectsShortBuffersAndForeignMagicAndIgnoresTrailingBytes) {
    const Bytes wire = withCallsign("Vex").encodeBinary();
    ASSERT_EQ(wire.size(), 48u);
    EXPECT_FALSE(Packet::decodeBinary({}));
    // One byte short of a full packet.
    EXPECT_FALSE(Packet::decodeBinary(std::span(wire).first(47)));

    Bytes longer = wire;
    longer.push_back(0xAB);
    const auto fromLonger = Packet::decodeBinary(longer);
    ASSERT_TRUE(fromLonger);
    EXPECT_EQ(fromLonger->callsign16, "Vex");

    // Flips a single bit in each magic byte in turn, at the exact size and with padding, so a
    // check that skips a byte or depends on the length is caught.
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t size : {48u, 64u}) {
            Bytes bad = wire;
            bad.resize(size, 0);
            bad[i] ^= 0x01;
            EXPECT_FALSE(Packet::decodeBinary(bad)) << "magic byte " << i << ", size " << size;
        }
    }
    // The voice packet's magic is not a state packet.
    Bytes voice = wire;
    voice[0] = 0x43;
    voice[1] = 0x56;
    EXPECT_FALSE(Packet::decodeBinary(voice));
}

// A character here is a grapheme cluster, not a byte or code point. The family emoji is 18 bytes
// (three emoji of four and two joiners of three), so sixteen of them are stored as 288 bytes; the
// byte limit applies only on encoding.
TEST(CoopStatePacket, KeepsTheFirstSixteenUserPerceivedCharacters) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string eAcute = "e\xCC\x81";  // e + combining acute: one character
    const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // two regional indicators
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        std::string in, stored;
    };
    // Some literals are split in two because B is a hex digit and would otherwise be read as part
    // of the escape before it.
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"Sixteen_Letters!", "Sixteen_Letters!"},
        {repeat(eAcute, 20), repeat(eAcute, 16)},
        {repeat(family, 17), repeat(family, 16)},
        {repeat(flag, 18), repeat(flag, 16)},
        {repeat("\xC3\xA9", 17), repeat("\xC3\xA9", 16)},      // precomposed
        {"\r\n" + repeat("a", 16), "\r\n" + repeat("a", 15)},  // CR LF is one character
        {"", ""},
        // A caller's invalid UTF-8 becomes U+FFFD, so the stored callsign is always text.
        {"A\xFF"
         "B\xE2\x82",
         "A\xEF\xBF\xBD"
         "B\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(withCallsign(c.in).callsign16, c.stored);
    }
}

// The wire cut ignores character boundaries, so the receiver may see a broken tail. Six
// e-plus-accent pairs take 18 bytes: five pairs fill 15 and the sixteenth holds a bare e, which is
// still valid text. The family emoji leaves two bytes of its last member, which decode to one
// U+FFFD. An empty field decodes to OPERATOR.
TEST(CoopStatePacket, CutsTheCallsignFieldAtSixteenBytes) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        std::string callsign;
        Bytes field;          // the 16 bytes on the wire
        std::string decoded;  // what the receiver shows
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", Bytes(16, 0), "OPERATOR"},
        {"ABCDEFGHIJKLMNOPQRST", utf8("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKLMNOP"},
        {"Kestrel-7", utf8("Kestrel-7"), "Kestrel-7"},
        // Three-byte characters: five fit, the sixth is cut after its first byte.
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xB3\xE3\x83\xBC",
         utf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xB3\xE3"),
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xB3" + fffd},
        // One 18-byte family cluster: the cut falls inside its last emoji.
        {family, utf8(family.substr(0, 16)),
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D" + fffd},
        // Combining sequences cut between code points decode without U+FFFD.
        {"e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81",
         utf8("e\xCC\x81"
              "e\xCC\x81"
              "e\xCC\x81"
              "e\xCC\x81"
              "e\xCC\x81"
              "e"),
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81"
         "e"},
        // Two-byte characters fill the field exactly: no terminator.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         utf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callsign);
        Bytes field = c.field;
        // Short callsigns are zero-padded on the wire, so the expected field is too.
        field.resize(16, 0);
        const Packet p = withCallsign(c.callsign);
        EXPECT_EQ(callsignField(p), field);
        const auto back = Packet::decodeBinary(p.encodeBinary());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->callsign16, c.decoded);
    }
}

// A truncated but so far valid sequence becomes one U+FFFD, while bytes that cannot continue a
// sequence are replaced one by one. E2 82 could still have become a character and gives one; E0 80
// 80 gives three, because 80 is not allowed after E0. A byte that breaks a sequence is kept if it
// is valid itself, like the A after F0 9F 98.
TEST(CoopStatePacket, DecodesMalformedCallsignBytesWithReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        Bytes field;
        std::string decoded;
    };
    const Case cases[] = {
        {{0xFF, 'A'}, r + "A"},
        {{'A', 0xC3}, "A" + r},                     // cut two-byte sequence
        {{0xE2, 0x82}, r},                          // cut three-byte sequence: one U+FFFD
        {{0xF0, 0x9F, 0x98, 'A'}, r + "A"},         // broken four-byte sequence
        {{0xE0, 0x80, 0x80}, r + r + r},            // overlong
        {{0xC0, 0xAF}, r + r},                      // overlong
        {{0xED, 0xA0, 0x80}, r + r + r},            // surrogate
        {{0xF4, 0x90, 0x80, 0x80}, r + r + r + r},  // above U+10FFFF
        {{0x80, 0xBF, 'z'}, r + r + "z"},           // stray continuation bytes
        {{'A', 0, 'B'}, "A"},                       // stops at the first zero
        {{0, 'B', 'C'}, "OPERATOR"},                // empty before the zero
        {Bytes(16, 0xFF),
         [&] {
             // Sixteen bad bytes become sixteen three-byte characters, so a decoded callsign can
             // be 48 bytes long, more than the field it came from.
             std::string s;
             for (int i = 0; i < 16; ++i) s += r;
             return s;
         }()},
    };
    for (const Case& c : cases) {
        const auto p = Packet::decodeBinary(wireWithField(c.field));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->callsign16, c.decoded) << testing::PrintToString(c.field);
    }
}

// Whole-packet equality holds only for callsigns of at most 16 bytes of valid, non-empty text,
// since others come back cut, repaired or replaced.
TEST(CoopStatePacket, RoundTripsPacketsWhoseCallsignFits) {
    const std::string callsigns[] = {"A", "Wren", "ABCDEFGHIJKLMNOP", "\xC3\x89lodie",
                                     "\xF0\x9F\x90\xBA"
                                     "wolf"};
    // Starts sixteen below the wrap, so the 40 packets carry seq past 0xFFFFFFFF to 0 when the
    // third callsign begins.
    std::uint32_t seq = 0xFFFFFFF0u;
    for (const std::string& callsign : callsigns) {
        // Over these eight seats the two remainder tests produce all four core and mercy
        // combinations: neither at 1, core at 2, mercy at 3 and both at 0.
        for (int seat = -1; seat <= 6; ++seat) {
            const Packet p(seq++, {12.5f, -0.25f, 1e30f}, -1.5f, 0.35f, seat % 2 == 0,
                           seat % 3 == 0, seat, callsign);
            const auto back = Packet::decodeBinary(p.encodeBinary());
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, p);
        }
    }
}

}  // namespace
