#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

// The player's community account: a libpq service entry named "quorvex-community". Host, port,
// database and role live in that entry, the password in ~/.pgpass or $PGPASSFILE; nothing of it is
// kept in our own files. Signed in means the entry exists.
namespace quorvex::community {

inline constexpr std::string_view serviceName = "quorvex-community";

// The service files libpq consults, in its order: $PGSERVICEFILE (or, unset, ~/.pg_service.conf),
// then $PGSYSCONFDIR/pg_service.conf (or the build's system folder). Read fresh on every call.
std::vector<std::filesystem::path> serviceFileSearchPath();

// The first file of serviceFileSearchPath() holding a [name] section, or nothing. Safe to call from
// any thread; reads files only, never the network.
std::optional<std::filesystem::path> findServiceEntry(std::string_view name = serviceName);

// Whether the account's service entry exists.
inline bool isSignedIn() { return findServiceEntry().has_value(); }

}  // namespace quorvex::community
