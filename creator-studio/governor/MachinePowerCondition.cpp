/*
 * Derives a thermal state and a power-saving flag from small text files that Linux exposes under a
 * given root. The file helpers turn missing or malformed content into empty results, and the
 * checks built on them read those as nominal or not saving. Heat is the maximum over all thermal
 * zones, while power saving is a chain of independent checks that stops at the first hit. Nothing
 * is cached, so each call reads the files again.
 */
#include "governor/MachinePowerCondition.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace quorvex {
namespace {

// The first line of a small sysfs file without surrounding blanks; nothing if it cannot be read
// (sysfs attributes may fail with EIO or ENODATA while the sensor is asleep).
std::optional<std::string> readLine(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::string line;
    if (!std::getline(in, line) && line.empty()) return std::nullopt;
    const auto first = line.find_first_not_of(" \t\r");
    // A blank line gives an empty string, which differs from the no-value result for an empty or
    // unreadable file.
    if (first == std::string::npos) return std::string{};
    const auto last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

std::optional<long long> readInteger(const fs::path& file) {
    const auto text = readLine(file);
    if (!text || text->empty()) return std::nullopt;
    long long value = 0;
    const char* begin = text->data();
    const char* end = begin + text->size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text has to be one number in range: "45000" is accepted, "45 C" is not.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// Directory entries whose names start with `prefix`, sorted for a deterministic walk.
std::vector<fs::path> entries(const fs::path& dir, std::string_view prefix) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A missing directory is an ordinary case, such as a machine without batteries, and gives an
    // empty list. The error-code overloads keep the walk from throwing.
    if (ec) return found;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix)) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

ProcessThermalState zoneState(const fs::path& zone) {
    // An absent mode file compares unequal to "disabled", so such a zone counts as enabled.
    if (readLine(zone / "mode") == "disabled") return ProcessThermalState::nominal;
    const auto temp = readInteger(zone / "temp");
    if (!temp) return ProcessThermalState::nominal;
    ProcessThermalState state = ProcessThermalState::nominal;
    // Trips are numbered from 0 without gaps, so the first missing type file ends the loop. They
    // need not be sorted by temperature, hence no early exit. At 85000 with a passive trip at
    // 80000 and a critical one at 100000, only the passive one is reached and the zone is serious.
    for (int trip = 0;; ++trip) {
        const std::string stem = "trip_point_" + std::to_string(trip);
        const auto type = readLine(zone / (stem + "_type"));
        if (!type) break;
        const auto tripTemp = readInteger(zone / (stem + "_temp"));
        // Firmware leaves unused trips at 0 or below (or at -273 C); they are not thresholds.
        if (!tripTemp || *tripTemp <= 0 || *temp < *tripTemp) continue;
        ProcessThermalState reached = ProcessThermalState::nominal;
        if (*type == "critical" || *type == "hot") {
            reached = ProcessThermalState::critical;
        } else if (*type == "passive") {
            reached = ProcessThermalState::serious;
        } else if (*type == "active") {
            reached = ProcessThermalState::fair;
        }
        // Relies on the enumerators being numbered from coolest to hottest; an unrecognised trip
        // type stays nominal and changes nothing.
        state = std::max(state, reached);
    }
    return state;
}

// An optional without a value equals neither string, so an unreadable profile does not count as
// saving.
bool isSavingProfile(const std::optional<std::string>& profile) {
    return profile == "low-power" || profile == "quiet";
}

bool powerProfilesDaemonSaves(const fs::path& root) {
    std::ifstream in(root / "var/lib/power-profiles-daemon/state.ini");
    std::string line;
    while (std::getline(in, line)) {
        // The first such line decides; 8 is the length of "Profile=".
        if (line.starts_with("Profile=")) return line.substr(8).starts_with("power-saver");
    }
    return false;
}

bool batteryIsLow(const fs::path& supply) {
    if (readLine(supply / "type") != "Battery") return false;
    // Mice, headsets and game pads report batteries too; only the machine's own one counts.
    const auto scope = readLine(supply / "scope");
    // A supply without a scope file is taken as the machine's own battery.
    if (scope && *scope == "Device") return false;
    if (readLine(supply / "status") != "Discharging") return false;
    // A capacity above 20 does not settle it: at 35 with a level of "Low" the battery still counts
    // as low through the check below.
    if (const auto capacity = readInteger(supply / "capacity"); capacity && *capacity <= 20) {
        return true;
    }
    const auto level = readLine(supply / "capacity_level");
    return level == "Low" || level == "Critical";
}

}  // namespace

ProcessThermalState readThermalState(const fs::path& root) {
    ProcessThermalState hottest = ProcessThermalState::nominal;
    for (const auto& zone : entries(root / "sys/class/thermal", "thermal_zone")) {
        // Starts from nominal, so a machine without thermal zones reads as nominal.
        hottest = std::max(hottest, zoneState(zone));
    }
    return hottest;
}

bool readLowPowerMode(const fs::path& root) {
    if (isSavingProfile(readLine(root / "sys/firmware/acpi/platform_profile"))) return true;
    for (const auto& handler : entries(root / "sys/class/platform-profile", "platform-profile")) {
        if (isSavingProfile(readLine(handler / "profile"))) return true;
    }
    if (powerProfilesDaemonSaves(root)) return true;
    for (const auto& supply : entries(root / "sys/class/power_supply", "")) {
        if (batteryIsLow(supply)) return true;
    }
    return false;
}

MachinePowerCondition readMachinePowerCondition(const fs::path& root) {
    // The two readings are taken one after the other, not as a single snapshot.
    return {readThermalState(root), readLowPowerMode(root)};
}

}  // namespace quorvex
