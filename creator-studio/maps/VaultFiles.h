#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// File plumbing of the raid-map vault, apart from the record format.
namespace quorvex::detail {

// Temporary files of an unfinished save start with this and end in ".tmp", so a loader that keeps
// only "*.json" entries never sees one, whatever moment a crash interrupted.
inline constexpr std::string_view vaultTemporaryPrefix = ".ugc-save-";

// Replaces folder/name with bytes so that at every moment, a crash or kill included, the name
// holds either its previous content or all of bytes: a temporary file in the same folder, written,
// flushed to disk, renamed over the target, then the folder flushed so the rename itself survives
// a power cut. A symlink at the target is replaced, never followed. On failure the temporary file
// is removed and the target is untouched (except after a successful rename whose folder flush
// failed: the new content is in place but may not be durable). The folder must exist.
// Throws std::filesystem::filesystem_error carrying the system's error.
void writeFileAtomically(const std::filesystem::path& folder, const std::string& name,
                         std::string_view bytes);

// Opens the folder for listing; -1 when it is not a folder that can be read.
int openFolder(const std::filesystem::path& folder) noexcept;

// The content of the regular file `name` directly inside the open folder, or no value when it is a
// symlink, not a regular file, larger than maxBytes, or cannot be read. Never blocks on FIFOs or
// devices.
std::optional<std::string> readRegularFileAt(int folderFD, const char* name,
                                             std::size_t maxBytes) noexcept;

}  // namespace quorvex::detail
