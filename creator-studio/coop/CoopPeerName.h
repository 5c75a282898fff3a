#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "coop/CoopNetwork.h"

namespace quorvex::coop {

inline constexpr std::size_t kCoopDisplayNameCharacters = 20;
inline constexpr std::string_view kCoopFallbackDisplayName = "Quorvex-Mac";

// The first 20 user-perceived characters of text (invalid UTF-8 replaced by U+FFFD).
std::string firstDisplayCharacters(std::string_view text,
                                   std::size_t count = kCoopDisplayNameCharacters);

// The PRETTY_HOSTNAME of a machine-info file's text (shell-style KEY=VALUE lines, the value
// optionally quoted), when it has a non-empty one.
std::optional<std::string> prettyHostNameFrom(std::string_view machineInfo);

// A player's display name: the pretty host name, else the host name, cut to 20 characters, or
// "Quorvex-Mac" when both are empty.
std::string coopDisplayNameFor(std::optional<std::string> prettyHostName, std::string hostName);

// This machine's identity: its display name (from /etc/machine-info, then the host name) and a
// fresh random id.
CoopPeerIdentity localCoopPeerIdentity();
std::uint64_t randomCoopPeerId();

// The id as 16 lower-case hex digits, and back (nothing for anything else).
std::string coopPeerIdHex(std::uint64_t id);
std::optional<std::uint64_t> parseCoopPeerIdHex(std::string_view text);

}  // namespace quorvex::coop
