/*
 * Turns the argument list into Options in one left-to-right pass, stopping at the first problem
 * with a one-line error and no options. A repeated option overwrites its earlier value, and
 * whether a room was given is judged only after the loop, so order doesn't matter and --help works
 * alone.
 */
#include "quorvex-coop/QuorvexCoopOptions.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace quorvex::coopcli {

namespace {

ParseResult fail(std::string message) { return {std::nullopt, std::move(message)}; }

}  // namespace

ParseResult parseCommandLine(std::span<const std::string_view> arguments) {
    Options options;
    bool haveRoom = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view arg = arguments[i];
        std::optional<std::string_view> inlineValue;
        // Splits at the first '=' only, so "--name=a=b" gives the value "a=b".
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        // Taking the value from the next argument advances i, so each option must call this at
        // most once.
        auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue) return inlineValue;
            if (i + 1 < arguments.size()) return arguments[++i];
            return std::nullopt;
        };
        if (arg == "--mic-test" || arg == "--bots" || arg == "--help" || arg == "-h") {
            if (inlineValue) return fail(std::string(arg) + " takes no value");
            if (arg == "--mic-test")
                options.micTest = true;
            else if (arg == "--bots")
                options.bots = true;
            else
                options.help = true;
        } else if (arg == "--room") {
            const auto v = value();
            if (!v || v->empty()) return fail("--room needs a room code");
            options.room = *v;
            haveRoom = true;
        } else if (arg == "--name") {
            const auto v = value();
            if (!v || v->empty()) return fail("--name needs a name");
            options.name = std::string(*v);
        } else if (arg == "--seconds") {
            const auto v = value();
            if (!v) return fail("--seconds needs a number of seconds");
            double seconds = 0;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), seconds);
            // The whole text must be a number: "5s" stops at the 's' and is refused. from_chars
            // also reads "inf" and "nan", hence the isfinite test. The 1e6 cap keeps main's
            // conversion to milliseconds, at most 1e9, within int.
            if (ec != std::errc{} || end != v->data() + v->size() || !std::isfinite(seconds) ||
                seconds <= 0 || seconds > 1e6)
                return fail("--seconds needs a positive number of seconds, not '" +
                            std::string(*v) + "'");
            options.seconds = seconds;
        } else {
            // Quotes the original argument, including the "=value" part already cut from arg.
            return fail("unknown argument '" + std::string(arguments[i]) + "'");
        }
    }
    if (!haveRoom && !options.help) return fail("--room CODE is required");
    return {options, {}};
}

}  // namespace quorvex::coopcli
