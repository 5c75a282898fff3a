/*
 * Builds, writes and reads the fixed-size player packet, and keeps its callsign valid UTF-8 on
 * both sides. A callsign from the game or from the wire first goes through decodeLenient, which
 * repairs bad bytes and counts code points, and then through firstCharacters, which shortens it
 * without splitting a visible character. Numbers are moved byte by byte with shifts, so the layout
 * does not depend on the machine's byte order. encodeBinary and decodeBinary must agree on the
 * offsets: magic 0, seq 4, five floats from 8, flags 28, callsign 32 to 47.
 */
#include "coop/KytCoopPlayerStatePacketV1170.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <memory>

namespace {

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 24));
}

// The caller must guarantee four readable bytes. Each byte is widened to unsigned first, because a
// plain byte promotes to int and shifting a high one by 24 would reach the sign bit.
std::uint32_t readU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Expects a valid code point and does not check for surrogates; decodeLenient has ruled them out.
// U+FFFD takes the three-byte branch: 0xE0 | 0xF, 0x80 | 0x3F, 0x80 | 0x3D, which is EF BF BD.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

struct LenientUtf8 {
    std::string text;  // valid UTF-8
    // Must match text, because firstCharacters skips segmentation on the strength of it.
    std::size_t codePoints = 0;
};

// Decodes UTF-8, replacing each maximal invalid subpart (an ill-formed byte, or the valid
// prefix of a sequence that breaks off or is cut by the end) by one U+FFFD, as Unicode
// recommends and as web and most language runtimes decode.
LenientUtf8 decodeLenient(std::span<const std::uint8_t> bytes) {
    LenientUtf8 result;
    // The worst case is one three-byte U+FFFD per input byte, so the text never has to grow.
    result.text.reserve(bytes.size() * 3);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b0 = bytes[i];
        int need = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        char32_t c = 0;
        if (b0 < 0x80) {
            need = 0;
            c = b0;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            c = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            c = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
            if (b0 == 0xED) hi = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            c = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            // Lands here for a stray continuation byte, for C0 and C1, which could only start
            // overlong forms, and for F5 and above. One byte is consumed, so the next one gets a
            // fresh start.
            result.text += "\xEF\xBF\xBD";
            ++result.codePoints;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool complete = true;
        for (int k = 0; k < need; ++k, ++j) {
            const std::uint8_t lower = k == 0 ? lo : 0x80;
            const std::uint8_t upper = k == 0 ? hi : 0xBF;
            // Stops on the offending byte without consuming it, since it may start a character of
            // its own. E2 82 41 becomes one U+FFFD followed by "A".
            if (j >= bytes.size() || bytes[j] < lower || bytes[j] > upper) {
                complete = false;
                break;
            }
            c = (c << 6) | (bytes[j] & 0x3F);
        }
        if (complete) {
            appendUtf8(result.text, c);
        } else {
            result.text += "\xEF\xBF\xBD";
        }
        ++result.codePoints;
        // j is at least i + 1, so the loop always advances.
        i = j;
    }
    return result;
}

// The first maxCount grapheme clusters of valid UTF-8 text.
std::string firstCharacters(LenientUtf8 text, std::size_t maxCount) {
    // A cluster holds at least one code point, so short texts need no segmentation.
    if (text.codePoints <= maxCount) return std::move(text.text);
    // ICU's boundaries are UTF-16 indices, so the cut has to be made on this string and not on the
    // UTF-8 text.
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(text.text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) {
        // ICU without its break data: fall back to code points, which never splits one.
        icu::UnicodeString head;
        utf16.extract(0, utf16.moveIndex32(0, static_cast<int32_t>(maxCount)), head);
        std::string out;
        return head.toUTF8String(out);
    }
    characters->setText(utf16);
    int32_t end = characters->first();
    for (std::size_t n = 0; n < maxCount; ++n) {
        const int32_t next = characters->next();
        // Reached when many code points form few clusters: ten letters with a combining accent
        // each are 20 code points but 10 clusters. end then already marks the end of the text, and
        // all of it is kept.
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    icu::UnicodeString head;
    utf16.extract(0, end, head);
    std::string out;
    return head.toUTF8String(out);
}

}  // namespace

KytCoopPlayerStatePacketV1170::KytCoopPlayerStatePacketV1170(std::uint32_t seq,
                                                             std::array<float, 3> pos, float yaw,
                                                             float voiceRMS, bool carryingCore,
                                                             bool insideMercy, int warthogSeat,
                                                             std::string_view callsign)
    : seq(seq), posX(pos[0]), posY(pos[1]), posZ(pos[2]), yaw(yaw), voiceRMS(voiceRMS) {
    // Clamp before adding so that INT_MAX cannot overflow.
    const std::uint32_t seatCode = static_cast<std::uint32_t>(std::clamp(warthogSeat, -1, 6) + 1);
    // Bits 2 to 4 hold the seat plus one, so 0 means no seat. Carrying the core in seat 3 gives 1
    // | 4 << 2 = 17, and the largest value is 31, the mask decodeBinary applies.
    flags = (carryingCore ? 1u : 0u) | (insideMercy ? 2u : 0u) | (seatCode << 2);
    const auto* data = reinterpret_cast<const std::uint8_t*>(callsign.data());
    // Sixteen clusters can take more than 16 bytes. The full text stays in this object, and only
    // encodeBinary cuts it to the wire field.
    callsign16 = firstCharacters(decodeLenient({data, callsign.size()}), callsignCharacters);
}

std::vector<std::uint8_t> KytCoopPlayerStatePacketV1170::encodeBinary() const {
    std::vector<std::uint8_t> out;
    out.reserve(wireSize);
    appendU32(out, magic);
    appendU32(out, seq);
    for (float v : {posX, posY, posZ, yaw, voiceRMS})
        appendU32(out, std::bit_cast<std::uint32_t>(v));
    appendU32(out, flags);
    // Cut at byte 16 even inside a multi-byte character; the receiver shows U+FFFD there.
    const std::size_t n = std::min(callsign16.size(), callsignBytes);
    out.insert(out.end(), callsign16.begin(), callsign16.begin() + static_cast<std::ptrdiff_t>(n));
    // Pads the callsign with zeros, which decodeBinary takes as its end. A name that fills all 16
    // bytes has no terminator.
    out.resize(wireSize, 0);
    return out;
}

std::optional<KytCoopPlayerStatePacketV1170> KytCoopPlayerStatePacketV1170::decodeBinary(
    std::span<const std::uint8_t> bytes) noexcept {
    // Must come before any read, since the offsets below rely on 48 bytes being there.
    if (bytes.size() < wireSize) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    if (readU32(p) != magic) return std::nullopt;
    KytCoopPlayerStatePacketV1170 packet;
    packet.seq = readU32(p + 4);
    packet.posX = std::bit_cast<float>(readU32(p + 8));
    packet.posY = std::bit_cast<float>(readU32(p + 12));
    packet.posZ = std::bit_cast<float>(readU32(p + 16));
    packet.yaw = std::bit_cast<float>(readU32(p + 20));
    packet.voiceRMS = std::bit_cast<float>(readU32(p + 24));
    // Drops bits that have no meaning here, so a peer that sets them does not make two otherwise
    // equal packets differ.
    packet.flags = readU32(p + 28) & 0x1Fu;
    const std::span<const std::uint8_t> field = bytes.subspan(32, callsignBytes);
    const auto zero = std::find(field.begin(), field.end(), std::uint8_t{0});
    LenientUtf8 name = decodeLenient(field.first(static_cast<std::size_t>(zero - field.begin())));
    // The second value is the code point count and must be changed along with the name. An empty
    // callsign therefore does not survive a round trip.
    if (name.text.empty()) name = {"OPERATOR", 8};
    // Sixteen bytes decode to at most 16 code points, so this returns the name whole without
    // calling ICU.
    packet.callsign16 = firstCharacters(std::move(name), callsignCharacters);
    return packet;
}
