/*
 * Checks how the thermal state and power saving are read from files under sys and var. Each table
 * row lists files as path and text; the loop writes them under a new FakeRoot, passes that root to
 * the reader and compares the result, so a row depends neither on the machine running the test nor
 * on an earlier row. zone() and merge() build the longer file sets. The last test reads the real
 * machine, and so can only check that the answer is in range.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "governor/MachinePowerCondition.h"

namespace {

namespace fs = std::filesystem;
using quorvex::ProcessThermalState;

// A throw-away file-system root holding only the files a case writes.
class FakeRoot {
  public:
    FakeRoot() {
        // Two random numbers in the name keep test processes that run side by side out of each
        // other's directories.
        std::random_device entropy;
        path_ = fs::temp_directory_path() /
                ("quorvex-power-" + std::to_string(entropy()) + "-" + std::to_string(entropy()));
        fs::create_directories(path_);
    }
    ~FakeRoot() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the whole test run.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would share the path, and the first of the two to be destroyed would delete the files
    // under the other.
    FakeRoot(const FakeRoot&) = delete;
    FakeRoot& operator=(const FakeRoot&) = delete;

    void write(const std::string& relative, const std::string& text) const {
        // relative must not start with a slash: joining an absolute path drops path_, and the
        // write would go to the real file system.
        const fs::path file = path_ / relative;
        fs::create_directories(file.parent_path());
        // The temporary stream closes at the end of the statement, so the text is written out
        // before a reader opens the file.
        std::ofstream(file) << text;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

using Files = std::map<std::string, std::string>;

// A zone's files: its temperature and trips as (type, millidegrees).
Files zone(int index, const std::string& temp,
           std::initializer_list<std::pair<const char*, const char*>> trips) {
    const std::string dir = "sys/class/thermal/thermal_zone" + std::to_string(index) + "/";
    Files files{{dir + "temp", temp + "\n"}, {dir + "type", "x86_pkg_temp\n"}};
    // Trips are numbered by their place in the list, not by temperature, so a case can put
    // critical at 0 and passive at 1 to test the order.
    int trip = 0;
    for (const auto& [type, tempText] : trips) {
        const std::string stem = dir + "trip_point_" + std::to_string(trip++);
        files[stem + "_type"] = std::string(type) + "\n";
        files[stem + "_temp"] = std::string(tempText) + "\n";
    }
    return files;
}

// For a path found in two parts the first one wins, since map insertion keeps an existing key; a
// part meant to override another must come before it.
Files merge(std::initializer_list<Files> parts) {
    Files all;
    for (const auto& part : parts) all.insert(part.begin(), part.end());
    return all;
}

TEST(MachinePowerCondition, ThermalZonesAgainstTheirTripPoints) {
    // std::pair{} turns the literals into const char pointers, which gives this list the exact
    // type zone() takes.
    const auto laptopTrips = {std::pair{"active", "60000"}, std::pair{"passive", "85000"},
                              std::pair{"hot", "95000"}, std::pair{"critical", "105000"}};
    struct Case {
        const char* what;
        Files files;
        ProcessThermalState expected;
    };
    // A trip counts from its own temperature on. At 88000 the active (60000) and passive (85000)
    // trips are met but hot (95000) is not, which gives serious. An unreadable trip does not spoil
    // the others: at 99000 the active trip at 50000 still gives fair. The disabled zone sits at
    // 120000, past critical, so nominal there has to come from its mode file.
    const Case cases[] = {
        {"no thermal class at all", {}, ProcessThermalState::nominal},
        {"a zone with no trips", zone(0, "70000", {}), ProcessThermalState::nominal},
        {"below every trip", zone(0, "45000", laptopTrips), ProcessThermalState::nominal},
        {"at the active trip", zone(0, "60000", laptopTrips), ProcessThermalState::fair},
        {"past the passive trip", zone(0, "88000", laptopTrips), ProcessThermalState::serious},
        {"at the hot trip", zone(0, "95000", laptopTrips), ProcessThermalState::critical},
        {"past the critical trip", zone(0, "110000", laptopTrips), ProcessThermalState::critical},
        {"trips listed out of order",
         zone(0, "90000", {{"critical", "100000"}, {"passive", "80000"}}),
         ProcessThermalState::serious},
        {"the hottest zone decides",
         merge({zone(0, "40000", laptopTrips), zone(1, "86000", laptopTrips),
                zone(2, "61000", laptopTrips)}),
         ProcessThermalState::serious},
        {"unset trips at 0 and -273 C are no thresholds",
         zone(0, "30000", {{"passive", "0"}, {"critical", "-273200"}}),
         ProcessThermalState::nominal},
        {"unreadable temperature", zone(0, "N/A", laptopTrips), ProcessThermalState::nominal},
        {"empty temperature", zone(0, "", laptopTrips), ProcessThermalState::nominal},
        {"garbage trip temperature", zone(0, "99000", {{"critical", "lots"}, {"active", "50000"}}),
         ProcessThermalState::fair},
        {"unknown trip type", zone(0, "99000", {{"warm", "50000"}}), ProcessThermalState::nominal},
        {"disabled zone",
         merge({zone(0, "120000", laptopTrips),
                {{"sys/class/thermal/thermal_zone0/mode", "disabled\n"}}}),
         ProcessThermalState::nominal},
        {"enabled zone",
         merge({zone(0, "120000", laptopTrips),
                {{"sys/class/thermal/thermal_zone0/mode", "enabled\n"}}}),
         ProcessThermalState::critical},
        {"cooling devices are not zones",
         {{"sys/class/thermal/cooling_device0/cur_state", "3\n"}},
         ProcessThermalState::nominal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built inside the loop, so that the files of one row are gone before the next row is
        // read.
        const FakeRoot root;
        for (const auto& [file, text] : c.files) root.write(file, text);
        EXPECT_EQ(quorvex::readThermalState(root.path()), c.expected);
    }
}

TEST(MachinePowerCondition, PowerSavingFromProfilesAndBatteries) {
    const std::string bat = "sys/class/power_supply/BAT0/";
    struct Case {
        const char* what;
        Files files;
        bool expected;
    };
    // The battery limit includes 20 % and applies while discharging, so 21 % discharging and 5 %
    // charging both give false. Without a capacity file the level text decides. The mouse battery
    // discharges at 3 %, well under the limit, so that row passes only if its charge is left out
    // of account.
    const Case cases[] = {
        {"nothing known", {}, false},
        {"ACPI platform profile low-power",
         {{"sys/firmware/acpi/platform_profile", "low-power\n"}},
         true},
        {"ACPI platform profile quiet", {{"sys/firmware/acpi/platform_profile", "quiet\n"}}, true},
        {"ACPI platform profile balanced",
         {{"sys/firmware/acpi/platform_profile", "balanced\n"}},
         false},
        {"ACPI platform profile performance",
         {{"sys/firmware/acpi/platform_profile", "performance\n"}},
         false},
        {"class platform profile low-power",
         {{"sys/class/platform-profile/platform-profile-0/profile", "low-power\n"}},
         true},
        {"power-profiles-daemon power saver",
         {{"var/lib/power-profiles-daemon/state.ini",
           "[State]\nDriver=placeholder\nProfile=power-saver\n"}},
         true},
        {"power-profiles-daemon balanced",
         {{"var/lib/power-profiles-daemon/state.ini", "[State]\nProfile=balanced\n"}},
         false},
        {"battery discharging at 15 %",
         {{bat + "type", "Battery\n"},
          {bat + "status", "Discharging\n"},
          {bat + "capacity", "15\n"}},
         true},
        {"battery discharging at 20 %",
         {{bat + "type", "Battery\n"},
          {bat + "status", "Discharging\n"},
          {bat + "capacity", "20\n"}},
         true},
        {"battery discharging at 21 %",
         {{bat + "type", "Battery\n"},
          {bat + "status", "Discharging\n"},
          {bat + "capacity", "21\n"}},
         false},
        {"battery charging at 5 %",
         {{bat + "type", "Battery\n"}, {bat + "status", "Charging\n"}, {bat + "capacity", "5\n"}},
         false},
        {"battery discharging with a critical level only",
         {{bat + "type", "Battery\n"},
          {bat + "status", "Discharging\n"},
          {bat + "capacity_level", "Critical\n"}},
         true},
        {"a low mouse battery is not the machine's",
         {{"sys/class/power_supply/hidpp_battery_0/type", "Battery\n"},
          {"sys/class/power_supply/hidpp_battery_0/scope", "Device\n"},
          {"sys/class/power_supply/hidpp_battery_0/status", "Discharging\n"},
          {"sys/class/power_supply/hidpp_battery_0/capacity", "3\n"}},
         false},
        {"mains adapter",
         {{"sys/class/power_supply/AC/type", "Mains\n"},
          {"sys/class/power_supply/AC/online", "1\n"}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeRoot root;
        for (const auto& [file, text] : c.files) root.write(file, text);
        EXPECT_EQ(quorvex::readLowPowerMode(root.path()), c.expected);
    }
}

TEST(MachinePowerCondition, CombinedReadingAndMissingRoot) {
    const FakeRoot root;
    // 90000 is past the passive trip at 85000, hence serious in the expected pair.
    for (const auto& [file, text] : zone(0, "90000", {{"passive", "85000"}}))
        root.write(file, text);
    root.write("sys/firmware/acpi/platform_profile", "low-power");  // no trailing newline
    EXPECT_EQ(quorvex::readMachinePowerCondition(root.path()),
              (quorvex::MachinePowerCondition{ProcessThermalState::serious, true}));
    // A root that does not exist reads as the default condition and raises no error.
    EXPECT_EQ(quorvex::readMachinePowerCondition(root.path() / "does-not-exist"),
              quorvex::MachinePowerCondition{});
}

TEST(MachinePowerCondition, ReadingThisMachineNeverThrows) {
    // Whatever this machine has (often nothing in a container), the reading is one of the states.
    const auto condition = quorvex::readMachinePowerCondition();
    // Converted to a signed integer so that a value below zero would be caught too. The
    // power-saving flag is not checked, since both of its values are valid.
    const auto state = static_cast<std::int64_t>(condition.thermalState);
    EXPECT_GE(state, 0);
    EXPECT_LE(state, 3);
}

}  // namespace
