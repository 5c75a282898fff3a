#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "maps/KytUGCRaidMapRecordV1175.h"

// The local vault of community raid maps: one JSON file per map, named id + ".json", directly
// inside one folder. All members are safe to call from any thread; concurrent saves of one map
// leave one complete file (the last rename wins).
struct KytUGCVaultStorageV1175 {
    KytUGCVaultStorageV1175() = delete;

    // The cloud record type of published maps.
    static constexpr std::string_view recordType = "KytUGCStageBlueprint";

    // "QuorvexKyt/UGCBlueprints" inside the user's data folder: $XDG_DATA_HOME, else
    // ~/.local/share ($HOME); inside the temporary folder when neither is set to an absolute path.
    static std::filesystem::path localVaultDirectory();

    // The three built-in maps, rebuilt on every call, each created now (UTC, whole seconds).
    static std::vector<KytUGCRaidMapRecordV1175> flagshipRaidPacks();

    // Writes the map as directory/(id + ".json") (directory absent: localVaultDirectory), creating
    // the folder and its parents, and replacing an earlier file of the map atomically and durably:
    // a crash at any moment leaves the old file or the new one. Returns the file written.
    // Throws, writing nothing:
    // - std::system_error with std::errc::invalid_argument for an id that cannot be a plain file
    //   name (empty, "." or "..", or holding "/", ":" or NUL);
    // - std::invalid_argument for a map that cannot be encoded (non-finite float, text that is not
    //   UTF-8, larger than KytUGCRaidMapRecordV1175::maxEncodedBytes);
    // - std::filesystem::filesystem_error when the folder cannot be created or the file written.
    static std::filesystem::path saveLocally(
        const KytUGCRaidMapRecordV1175& record,
        const std::optional<std::filesystem::path>& directory = std::nullopt);

    // Every valid map of the folder (absent: localVaultDirectory), newest createdISO first, equal
    // ones by id. Only regular "*.json" files count; symlinks are not followed (so nothing outside
    // the folder is read), and unreadable, oversized or malformed files are skipped silently. A
    // folder that cannot be listed gives an empty vault and is not created.
    static std::vector<KytUGCRaidMapRecordV1175> loadLocalVault(
        const std::optional<std::filesystem::path>& directory = std::nullopt) noexcept;

    struct RoundTripCheck {
        bool ok = false;
        std::int64_t byteSize = 0;
        int propCount = 0;
        bool operator==(const RoundTripCheck&) const = default;
    };

    // Saves the first flagship map into tempDirectory, reads the file back and loads the vault:
    // ok when the loaded map equals the saved one and the file is under 4096 bytes; byteSize is
    // the file's size, propCount the loaded map's placements. (false, 0, 0) when a step fails.
    static RoundTripCheck verifyPublishAndReloadRoundTrip(
        const std::filesystem::path& tempDirectory) noexcept;
};
