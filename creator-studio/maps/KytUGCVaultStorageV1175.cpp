/*
 * Turns raid map records into files in a vault folder and reads that folder back as a sorted list.
 * Saving goes from id check to encoding to size check to folder creation, and then hands the bytes
 * to the atomic writer; loading walks the folder, reads each candidate through the open folder
 * descriptor and decodes it. The two paths share the file naming, the size limit and the default
 * folder, so a change to one must be matched in the other. No state is kept between calls. The
 * round-trip check runs both paths on a built-in map.
 */
#include "maps/KytUGCVaultStorageV1175.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "maps/VaultFiles.h"

namespace {

using Record = KytUGCRaidMapRecordV1175;
using Prop = KytUGCPropPlacementV1175;

// Each field has a fixed width and runs from year to second, so comparing two of these strings as
// text also compares them in time, which the sort in loadLocalVault relies on. gmtime_r fills the
// caller's struct instead of a shared buffer, so concurrent calls do not disturb each other.
std::string createdNowISO() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

// The explicit length 3 keeps the NUL in the set of refused characters; without it the view would
// end after "/:". Refusing "/" keeps folder / (id + ".json") directly inside the folder.
bool isPlainFileName(std::string_view id) {
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string_view("/:\0", 3)) == std::string_view::npos;
}

// An empty path is the answer for "not known", which localVaultDirectory tests before it tries the
// next source.
std::filesystem::path absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};  // unset, empty or relative: not known
    return value;
}

bool hasJSONExtension(std::string_view name) {
    // "x.json" but not ".json", whose leading dot marks a hidden name rather than an extension.
    constexpr std::string_view extension = ".json";
    return name.size() > extension.size() && name.ends_with(extension);
}

}  // namespace

// Only computes the path and creates nothing. With XDG_DATA_HOME=/data the result is
// /data/QuorvexKyt/UGCBlueprints; with only HOME=/home/u it is
// /home/u/.local/share/QuorvexKyt/UGCBlueprints.
std::filesystem::path KytUGCVaultStorageV1175::localVaultDirectory() {
    auto base = absoluteFromEnvironment("XDG_DATA_HOME");
    if (base.empty()) {
        const auto home = absoluteFromEnvironment("HOME");
        if (!home.empty()) base = home / ".local" / "share";
    }
    if (base.empty()) {
        // The error_code overload reports a missing temporary folder here instead of throwing, so
        // the fixed fallback can take over.
        std::error_code error;
        base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
    }
    return base / "QuorvexKyt" / "UGCBlueprints";
}

std::vector<KytUGCRaidMapRecordV1175> KytUGCVaultStorageV1175::flagshipRaidPacks() {
    // Taken once so that the three maps carry the same time. Loaded together they therefore tie on
    // createdISO and come out by id: 6th_ave, coned, squall.
    const std::string created = createdNowISO();
    return {
        Record{
            "flagship_6th_ave_mercy_siege",
            "6th Ave Mercy Hospital Siege",
            "QUORVEX-HQ",
            "Midtown 6th Ave",
            "Walk-in Mercy Hospital sniper defense with fortified ConEd relay barricades and "
            "explosive barrel chokepoints.",
            {
                Prop{"b1", "East Chokepoint Barrel", "barrel", -8.5f, 0.0f, -56.0f, 0.4f, 1.0f},
                Prop{"b2", "Mercy Doorway Barrel", "barrel", -12.0f, 0.0f, -63.0f, 1.1f, 1.0f},
                Prop{"c1", "Substation Cover Crate", "crate", 4.2f, 0.0f, -44.0f, 0.25f, 1.25f},
                Prop{"c2", "6th Ave Ambush Crate", "crate", -5.4f, 0.0f, -38.5f, -0.35f, 1.25f},
            },
            412,
            true,
            created,
        },
        Record{
            "flagship_coned_blackout_gauntlet",
            "ConEd Blackout Convoy Gauntlet",
            "TALVEK-M6",
            "6th Ave Power Corridor",
            "High-speed 4P Warthog escort corridor with dual explosive traps around the sparking "
            "ConEd Power Core.",
            {
                Prop{"g1", "Core Flanking Barrel L", "barrel", -4.2f, 0.0f, -26.0f, 0.0f, 1.0f},
                Prop{"g2", "Core Flanking Barrel R", "barrel", 4.2f, 0.0f, -26.0f, 0.5f, 1.0f},
                Prop{"g3", "Substation Sandbag Crate", "crate", 6.5f, 0.0f, -43.5f, 0.15f, 1.35f},
            },
            289,
            true,
            created,
        },
        Record{
            "flagship_squall_killbox",
            "Cat-4 Gloamfell Killbox",
            "QUORVEX-KYT",
            "Times Square South",
            "Built for 3x Scrap Cat-4 Squalls \u2014 chained barrel dominoes designed to bait "
            "Screamers and Acid Spitters.",
            {
                Prop{"s1", "Domino Barrel 1", "barrel", 0.0f, 0.0f, -33.0f, 0.2f, 1.0f},
                Prop{"s2", "Domino Barrel 2", "barrel", 2.2f, 0.0f, -36.5f, 0.8f, 1.0f},
                Prop{"s3", "Domino Barrel 3", "barrel", -2.5f, 0.0f, -39.5f, 1.4f, 1.0f},
                Prop{"s4", "Overwatch Crate", "crate", -6.0f, 0.0f, -29.0f, 0.45f, 1.2f},
            },
            344,
            true,
            created,
        },
    };
}

std::filesystem::path KytUGCVaultStorageV1175::saveLocally(
    const KytUGCRaidMapRecordV1175& record, const std::optional<std::filesystem::path>& directory) {
    // Everything that can be refused is refused before the disk is touched.
    if (!isPlainFileName(record.id)) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "raid map id cannot be used as a vault file name (it must be "
                                "non-empty, not \".\" or \"..\", and hold no '/', ':' or NUL)");
    }
    const std::string bytes = record.encodedJSON();
    // The same limit is given to readRegularFileAt on load, so a file of exactly 4194304 bytes can
    // be both written and read, and one byte more is refused here.
    if (bytes.size() > KytUGCRaidMapRecordV1175::maxEncodedBytes) {
        throw std::invalid_argument("raid map is too large for the vault (" +
                                    std::to_string(bytes.size()) + " bytes encoded, at most " +
                                    std::to_string(KytUGCRaidMapRecordV1175::maxEncodedBytes) +
                                    ")");
    }

    const auto folder = directory ? *directory : localVaultDirectory();
    // Must come before the write, because writeFileAtomically needs an existing folder. A folder
    // that is already there is not an error.
    std::filesystem::create_directories(folder);
    const std::string fileName = record.id + ".json";
    quorvex::detail::writeFileAtomically(folder, fileName, bytes);
    return folder / fileName;
}

std::vector<KytUGCRaidMapRecordV1175> KytUGCVaultStorageV1175::loadLocalVault(
    const std::optional<std::filesystem::path>& directory) noexcept {
    std::vector<Record> maps;
    try {
        const int folderFD =
            quorvex::detail::openFolder(directory ? *directory : localVaultDirectory());
        if (folderFD < 0) return maps;
        // Once fdopendir succeeds the listing owns folderFD and closedir closes it, so the
        // descriptor is closed by hand only in the failure branch below.
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folderFD), ::closedir);
        if (!listing) {
            ::close(folderFD);
            return maps;
        }
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (!hasJSONExtension(name)) continue;
            // Opening by name relative to folderFD keeps the reads in the folder being listed,
            // even if its path is renamed meanwhile. The d_name pointer is used before the next
            // readdir, which may overwrite it.
            const auto bytes = quorvex::detail::readRegularFileAt(
                folderFD, entry->d_name, KytUGCRaidMapRecordV1175::maxEncodedBytes);
            if (!bytes) continue;
            if (auto map = KytUGCRaidMapRecordV1175::decodeJSON(*bytes)) {
                maps.push_back(std::move(*map));
            }
        }
    } catch (...) {
        // Out of memory: keep what was read; loading never fails as a whole.
    }
    // readdir gives no useful order, so the result is sorted here, also when the loop stopped
    // early. The id decides between equal times, which keeps the order the same from one call to
    // the next.
    std::sort(maps.begin(), maps.end(), [](const Record& a, const Record& b) {
        if (a.createdISO != b.createdISO) return a.createdISO > b.createdISO;
        return a.id < b.id;
    });
    return maps;
}

KytUGCVaultStorageV1175::RoundTripCheck KytUGCVaultStorageV1175::verifyPublishAndReloadRoundTrip(
    const std::filesystem::path& tempDirectory) noexcept {
    try {
        const Record saved = flagshipRaidPacks().front();
        const auto file = saveLocally(saved, tempDirectory);
        std::ifstream stream(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
        // Stream buffer iterators leave the stream's flags alone, so this catches a file that
        // could not be opened.
        if (!stream) return {};

        const auto vault = loadLocalVault(tempDirectory);
        // Searching by id lets the folder hold other maps as well. The saved file stays in the
        // folder afterwards.
        const auto found = std::find_if(vault.begin(), vault.end(),
                                        [&](const Record& map) { return map.id == saved.id; });
        if (found == vault.end()) return {};
        // The sizes are filled in even when ok is false, so a mismatch can be told from a failed
        // step. The first flagship map gives a propCount of 4.
        return {*found == saved && bytes.size() < 4096, static_cast<std::int64_t>(bytes.size()),
                static_cast<int>(found->placements.size())};
    } catch (...) {
        return {};
    }
}
