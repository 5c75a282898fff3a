#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The command line of quorvex-coop:
//   quorvex-coop --room CODE [--name NAME] [--seconds N] [--mic-test] [--bots]
namespace quorvex::coopcli {

struct Options {
    std::string room;
    std::optional<std::string> name;
    std::optional<double> seconds;  // nothing: until SIGINT or SIGTERM
    bool micTest = false;
    bool bots = false;
    bool help = false;
};

struct ParseResult {
    std::optional<Options> options;
    std::string error;  // one line, when options is empty
};

// Arguments after the program name. "--opt VALUE" and "--opt=VALUE" are both accepted.
ParseResult parseCommandLine(std::span<const std::string_view> arguments);

inline constexpr const char* kUsage =
    "usage: quorvex-coop --room CODE [--name NAME] [--seconds N] [--mic-test] [--bots]";

}  // namespace quorvex::coopcli
