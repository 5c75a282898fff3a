#include "media/StagedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

namespace quorvex::media {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

fs::path folderOf(const fs::path& destination) {
    return destination.has_parent_path() ? destination.parent_path() : fs::path(".");
}

// ".<name>." with the name cut so that the whole hidden name stays within a file name's limit.
std::string hiddenPrefix(const fs::path& destination) {
    std::string name = destination.filename().string();
    if (name.size() > 200) name.resize(200);
    // Appended in place: g++ 12 at -O3 warns (-Wrestrict) about "." + name + "." in a temporary.
    std::string prefix;
    prefix.reserve(name.size() + 2);
    prefix.append(1, '.').append(name).append(1, '.');
    return prefix;
}

constexpr std::string_view kSuffix = ".part";

std::string randomTag() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string tag(8, 'a');
    for (char& c : tag) c = kAlphabet[random() % 36];
    return tag;
}

// A fresh hidden name beside the destination, made by `make` (which returns false with errno
// EEXIST when the name is taken).
template <class Make>
fs::path freshHiddenName(const fs::path& destination, Make&& make) {
    const fs::path folder = folderOf(destination);
    const std::string prefix = hiddenPrefix(destination);
    for (int attempt = 0; attempt < 64; ++attempt) {
        fs::path candidate = folder / prefix;
        candidate += randomTag();
        candidate += kSuffix;
        if (make(candidate)) return candidate;
        if (errno != EEXIST) throwErrno("cannot write", destination, errno);
    }
    throwErrno("cannot write (no free temporary name)", destination, EEXIST);
}

// Links an open file to a new name: through /proc (any user), else by descriptor (needs
// CAP_DAC_READ_SEARCH). Sets errno and returns false on failure.
bool linkDescriptor(int fd, const fs::path& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST) return false;
    const int procError = errno;
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) errno = procError;
    return false;
}

}  // namespace

StagedFile::StagedFile(fs::path destination, Kind kind) : destination_(std::move(destination)) {
    const fs::path folder = folderOf(destination_);
    if (kind == Kind::unnamedWherePossible) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // File systems without unnamed files say so in one of these ways.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throwErrno("cannot write", destination_, errno);
    }
    if (fd_ < 0) {
        temporary_ = freshHiddenName(destination_, [&](const fs::path& candidate) {
            fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return fd_ >= 0;
        });
    }
    // Marks the file as held by a live writer for removeStaleTemporaries (the lock goes with the
    // process); a named link made at placing time shares it.
    ::flock(fd_, LOCK_EX | LOCK_NB);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : destination_(std::move(other.destination_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_) {
    other.fd_ = -1;
    other.temporary_.clear();
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() noexcept {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void StagedFile::sync() {
    if (fd_ < 0) throwErrno("cannot write (already placed)", destination_, EBADF);
    if (::fsync(fd_) != 0) throwErrno("cannot write", destination_, errno);
}

void StagedFile::nameTemporary() {
    if (!temporary_.empty()) return;
    temporary_ = freshHiddenName(
        destination_, [&](const fs::path& candidate) { return linkDescriptor(fd_, candidate); });
}

std::uintmax_t StagedFile::replaceDestination() {
    replaceTogether({this});
    std::error_code error;
    const auto size = fs::file_size(destination_, error);
    return error ? 0 : size;
}

fs::path StagedFile::placeWithoutReplacing() {
    sync();
    const fs::path stem = destination_.stem(), extension = destination_.extension();
    const fs::path folder = folderOf(destination_);
    for (int number = 1; number < 100000; ++number) {
        fs::path candidate = destination_;
        if (number > 1) {
            candidate = folder / stem;
            candidate += "-";
            candidate += std::to_string(number);
            candidate += extension;
        }
        bool placed = false;
        if (temporary_.empty()) {
            placed = linkDescriptor(fd_, candidate);
        } else {
            placed = ::link(temporary_.c_str(), candidate.c_str()) == 0;
            // A file system without hard links still renames without replacing.
            if (!placed && errno != EEXIST)
                placed = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, candidate.c_str(),
                                     RENAME_NOREPLACE) == 0;
        }
        if (placed) {
            discard();  // the temporary name goes; the file stays under its new one
            return candidate;
        }
        if (errno != EEXIST) throwErrno("cannot write", candidate, errno);
    }
    throwErrno("cannot write (no free numbered name)", destination_, EEXIST);
}

void StagedFile::replaceTogether(std::initializer_list<StagedFile*> files) {
    replaceTogether(std::span<StagedFile* const>(files.begin(), files.size()));
}

void StagedFile::replaceTogether(std::span<StagedFile* const> files) {
    // Everything that can fail without changing a destination comes first.
    for (StagedFile* file : files) {
        struct stat info {};
        if (::stat(file->destination_.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            throwErrno("cannot replace a folder with a file", file->destination_, EISDIR);
    }
    for (StagedFile* file : files) file->sync();
    for (StagedFile* file : files) file->nameTemporary();

    // Old files are kept under hidden names until every new one is in place, so a failed rename
    // can put them back. A destination that cannot be linked (no hard links) has no way back.
    struct Step {
        StagedFile* file;
        fs::path backup;
        bool hadOld = false;
        bool replaced = false;
    };
    std::vector<Step> steps;
    for (StagedFile* file : files) {
        Step step{file, {}, false, false};
        struct stat info {};
        step.hadOld = ::lstat(file->destination_.c_str(), &info) == 0;
        if (step.hadOld) {
            try {
                step.backup = freshHiddenName(file->destination_, [&](const fs::path& candidate) {
                    return ::link(file->destination_.c_str(), candidate.c_str()) == 0;
                });
            } catch (const fs::filesystem_error&) {
                step.backup.clear();
            }
        }
        steps.push_back(std::move(step));
    }
    const auto dropBackups = [&] {
        for (const Step& step : steps)
            if (!step.backup.empty()) ::unlink(step.backup.c_str());
    };
    for (Step& step : steps) {
        if (::rename(step.file->temporary_.c_str(), step.file->destination_.c_str()) != 0) {
            const int error = errno;
            for (const Step& done : steps) {
                if (!done.replaced) continue;
                if (!done.backup.empty())
                    ::rename(done.backup.c_str(), done.file->destination_.c_str());
                else if (!done.hadOld)
                    ::unlink(done.file->destination_.c_str());
            }
            dropBackups();
            throwErrno("cannot write", step.file->destination_, error);
        }
        step.replaced = true;
        step.file->temporary_.clear();  // that name is the destination now
    }
    dropBackups();
    // The renames themselves reach the disk with the folder's own sync.
    std::vector<fs::path> folders;
    for (StagedFile* file : files) {
        const fs::path folder = folderOf(file->destination_);
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    for (StagedFile* file : files) file->discard();
}

void removeStaleTemporaries(const fs::path& destination) noexcept {
    try {
        const std::string prefix = hiddenPrefix(destination);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folderOf(destination), error)) {
            const std::string name = entry.path().filename().string();
            if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) ||
                !name.ends_with(kSuffix))
                continue;
            const int fd =
                ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) continue;
            struct stat held {
            }, named{};
            // Only a file no live writer holds, and still the one under that name.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
                ::lstat(entry.path().c_str(), &named) == 0 && S_ISREG(held.st_mode) &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev)
                ::unlink(entry.path().c_str());
            ::close(fd);
        }
    } catch (...) {
    }
}

}  // namespace quorvex::media
