#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/KytUGCPropPlacementV1175.h"

// One community raid map. A plain value, equal when every field is equal.
//
// JSON form: an object with the keys "id", "title", "authorCallsign", "district", "summary",
// "placements", "likes", "syncedToCloudKit", "createdISO"; each placement an object with "id",
// "label", "meshKind", "x", "y", "z", "yawRad", "scale". Every key is required on read and other
// keys are ignored.
struct KytUGCRaidMapRecordV1175 {
    std::string id;  // also the vault file name; the map's identity, not changed once created
    std::string title;
    std::string authorCallsign;
    std::string district;
    std::string summary;
    std::vector<KytUGCPropPlacementV1175> placements;  // in order
    std::int64_t likes{};
    bool syncedToCloudKit{};
    std::string createdISO;  // UTC, e.g. "2025-01-01T12:00:00Z"

    bool operator==(const KytUGCRaidMapRecordV1175&) const = default;

    // Neither writer nor reader handles texts larger than this; a map file beyond it is damaged or
    // hostile, and a map that would encode beyond it is refused rather than written unreadable.
    static constexpr std::size_t maxEncodedBytes = std::size_t{4} << 20;

    // Keys of every object sorted; each float written as the shortest decimal that reads back as
    // the same 32-bit float (0.4, not 0.4000000059604645). prettyPrinted: two-space indentation
    // and a final newline; otherwise no whitespace at all.
    // Throws std::invalid_argument for a non-finite float or text that is not valid UTF-8.
    std::string encodedJSON(bool prettyPrinted = true) const;

    // No value for anything that is not a valid record: not JSON, larger than maxEncodedBytes,
    // nested deeper than any record needs, a key missing or of the wrong type, an integer outside
    // 64 bits, a number beyond the 32-bit float range. Never throws, never reads out of bounds.
    static std::optional<KytUGCRaidMapRecordV1175> decodeJSON(std::string_view text) noexcept;
};
