#pragma once

// A new file written beside its destination and put in place only once it is complete, so a
// failed, killed or interrupted writer never costs the file that was there before.
//
//   quorvex::media::StagedFile file(folder / "clip.mp4");   // throws
//   std::filesystem::filesystem_error write(file.fd(), ...); file.replaceDestination(); // or
//   placeWithoutReplacing(), or replaceTogether({...})
//
// The file is an unnamed temporary (O_TMPFILE) in the destination's folder, so nothing of it
// survives the process unless it is placed. Where the file system has no unnamed files, it is a
// hidden ".<name>.<tag>.part" beside the destination, locked (flock) while its writer lives;
// removeStaleTemporaries() removes those that no live writer holds, as the next export of the
// same file does. Placing syncs the file's data first, so a crash afterwards cannot leave an
// empty file under the final name.
//
// Errors are std::filesystem::filesystem_error naming the destination and the system's cause
// ("No space left on device", "Read-only file system", "Is a directory").

#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

namespace quorvex::media {

class StagedFile {
  public:
    enum class Kind {
        unnamedWherePossible,  // O_TMPFILE, a named file only where the file system has none
        named,                 // always the hidden named file (as on such file systems)
    };
    explicit StagedFile(std::filesystem::path destination, Kind kind = Kind::unnamedWherePossible);
    ~StagedFile();  // discards a file that was not placed
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Open for reading and writing; -1 once placed or discarded.
    int fd() const { return fd_; }
    const std::filesystem::path& destination() const { return destination_; }
    // Whether the file is unnamed until placed (false on file systems without O_TMPFILE).
    bool isUnnamed() const { return temporary_.empty(); }

    // Becomes the destination, replacing a file there (never a folder). Returns the size.
    std::uintmax_t replaceDestination();

    // Becomes the destination if that name is free, else the first free of "<stem>-2<ext>",
    // "<stem>-3<ext>", ...: never replaces anything, and two writers never get the same name.
    // Returns where it went.
    std::filesystem::path placeWithoutReplacing();

    // Replaces every destination together: each file is synced and given a name in its folder
    // first, and only then are the destinations replaced one after the other by rename, so every
    // destination always holds a whole file (old or new). A folder at any destination is refused
    // before anything changes; a rename that fails puts back the destinations already replaced.
    static void replaceTogether(std::initializer_list<StagedFile*> files);
    // The same for a number of files known only at run time.
    static void replaceTogether(std::span<StagedFile* const> files);

    // Drops the file; its destination is untouched. Safe to call twice.
    void discard() noexcept;

  private:
    void sync();
    // Gives the unnamed file a hidden name beside the destination (no-op for a named one).
    void nameTemporary();

    std::filesystem::path destination_;
    std::filesystem::path temporary_;  // empty while unnamed
    int fd_ = -1;
};

// Removes ".<name>.*.part" files beside the destination that no live writer holds: what killed
// writers of that file left behind. Errors are ignored (the files are only clutter).
void removeStaleTemporaries(const std::filesystem::path& destination) noexcept;

}  // namespace quorvex::media
