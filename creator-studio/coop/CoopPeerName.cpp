/*
 * Builds the name and id under which this machine appears to other players, and converts ids to
 * and from text. localCoopPeerIdentity reads the machine-info file and the host name;
 * coopDisplayNameFor picks between them and cuts the result through firstDisplayCharacters. The
 * functions share no state, so they need no order of calls.
 */
#include "coop/CoopPeerName.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace quorvex::coop {

std::string firstDisplayCharacters(std::string_view text, std::size_t count) {
    // fromUTF8 replaces invalid sequences by U+FFFD.
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Offsets are UTF-16 units at ICU's character boundaries, so a letter and its combining accent
    // count as one. With count 2, "abc" moves pos through 0, 1 and 2 and is cut at 2. If the
    // iterator cannot be created, the text stays whole.
    int32_t end = u.length();
    if (U_SUCCESS(status)) {
        characters->setText(u);
        int32_t pos = characters->first();
        for (std::size_t i = 0; i < count; ++i) {
            const int32_t next = characters->next();
            if (next == icu::BreakIterator::DONE) break;
            pos = next;
        }
        if (pos < end) end = pos;
    }
    std::string out;
    u.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::optional<std::string> prettyHostNameFrom(std::string_view machineInfo) {
    std::optional<std::string> found;
    std::istringstream lines{std::string(machineInfo)};
    std::string line;
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    while (std::getline(lines, line)) {
        if (!line.starts_with(key)) continue;
        std::string value = line.substr(key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            const char quote = value.front();
            std::string unquoted;
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                // Only double quotes honour a backslash: "a\"b" yields a"b. The i + 2 bound keeps
                // a backslash right before the closing quote from pulling that quote into the
                // value.
                if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
                unquoted.push_back(value[i]);
            }
            value = std::move(unquoted);
        }
        // A later empty assignment therefore clears an earlier name.
        found = value.empty() ? std::nullopt : std::optional(value);  // the last one counts
    }
    return found;
}

std::string coopDisplayNameFor(std::optional<std::string> prettyHostName, std::string hostName) {
    std::string name = prettyHostName && !prettyHostName->empty() ? *prettyHostName : hostName;
    if (name.empty()) return std::string(kCoopFallbackDisplayName);
    return firstDisplayCharacters(name);
}

std::uint64_t randomCoopPeerId() {
    std::random_device device;
    // Zero is drawn again because CoopSessionHello::decode rejects a hello with id 0.
    std::uint64_t id = 0;
    while (id == 0) id = (std::uint64_t{device()} << 32) ^ device();
    return id;
}

CoopPeerIdentity localCoopPeerIdentity() {
    std::optional<std::string> pretty;
    if (std::ifstream file("/etc/machine-info"); file) {
        std::ostringstream text;
        text << file.rdbuf();
        pretty = prettyHostNameFrom(text.str());
    }
    // Zero-filled and passed one byte short, so a name that gethostname truncates still ends in a
    // terminator.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return {coopDisplayNameFor(pretty, host), randomCoopPeerId()};
}

std::string coopPeerIdHex(std::uint64_t id) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, id >>= 4) out[static_cast<std::size_t>(i)] = digits[id & 15];
    return out;
}

std::optional<std::uint64_t> parseCoopPeerIdHex(std::string_view text) {
    // Checked before parsing because from_chars would also take upper-case digits and would stop
    // quietly at a bad one. Sixteen digits fit 64 bits, so the conversion cannot overflow.
    if (text.size() != 16) return std::nullopt;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    std::uint64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id, 16);
    return id;
}

}  // namespace quorvex::coop
