/*
 * Writes a file so that its name never shows half-written content, and reads small regular files
 * with a hard size limit. The writer works through one open folder descriptor: create a temporary
 * file, write, flush, close, rename, flush the folder, and that order is what makes the result
 * atomic and durable. The reader opens first and then inspects the open descriptor. UniqueFD
 * closes the descriptors opened here on every way out, except the one openFolder hands to its
 * caller.
 */
#include "maps/VaultFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

namespace quorvex::detail {
namespace {

// Sole owner of one descriptor, with -1 meaning none. Copying is disabled because two owners would
// close the same number twice.
class UniqueFD {
  public:
    explicit UniqueFD(int fd = -1) : fd_(fd) {}
    UniqueFD(const UniqueFD&) = delete;
    UniqueFD& operator=(const UniqueFD&) = delete;
    ~UniqueFD() { reset(); }
    int get() const { return fd_; }
    // Closes now and reports close's own error, which for a written file can be the write's.
    int close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        // Forgotten whatever close returned, so the destructor cannot close a number that another
        // thread may have been given since.
        fd_ = -1;
        return result;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// The system category lets callers compare the code with std::errc values, such as
// no_space_on_device for a full disk.
[[noreturn]] void throwSystemError(const std::string& what, const std::filesystem::path& path,
                                   int error) {
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error, std::system_category()));
}

// Four draws give four hex digits each, lowest digit first: a draw ending in 0xA3F1 adds "1f3a".
// The 16 digits need not be unique, since the exclusive create in writeFileAtomically detects a
// clash.
std::string randomSuffix() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string suffix;
    for (int i = 0; i < 4; ++i) {
        auto bits = device();
        for (int j = 0; j < 4; ++j, bits >>= 4) suffix += digits[bits & 15];
    }
    return suffix;
}

// write may accept only part of the data: if it takes 4096 of 10000 bytes, the loop goes on with
// the remaining 5904. A call interrupted by a signal before writing anything is repeated.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throwSystemError("cannot write raid map file", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& folder, const std::string& name,
                         std::string_view bytes) {
    const UniqueFD dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) throwSystemError("cannot open raid map vault folder", folder, errno);

    std::string temporaryName;
    int fd = -1;
    // Only a name that already exists leads to another try, 17 at most; other errors are thrown at
    // once.
    for (int attempt = 0; fd < 0; ++attempt) {
        temporaryName = std::string(vaultTemporaryPrefix) + randomSuffix() + ".tmp";
        // O_EXCL makes the call fail rather than open an existing file or link. The process umask
        // narrows the 0666 mode.
        fd = ::openat(dir.get(), temporaryName.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 16)) {
            throwSystemError("cannot create temporary raid map file", folder / temporaryName,
                             errno);
        }
    }
    UniqueFD file(fd);

    const auto temporaryPath = folder / temporaryName;
    try {
        writeAll(file.get(), bytes, temporaryPath);
        // Must precede the rename; otherwise a power cut could leave the final name pointing at
        // content that never reached the disk.
        if (::fsync(file.get()) != 0) {
            throwSystemError("cannot flush raid map file to disk", temporaryPath, errno);
        }
        // Closed before the rename so that a late write error still leaves the old file in place.
        if (file.close() != 0) throwSystemError("cannot close raid map file", temporaryPath, errno);
        if (::renameat(dir.get(), temporaryName.c_str(), dir.get(), name.c_str()) != 0) {
            throwSystemError("cannot replace raid map file", folder / name, errno);
        }
    } catch (...) {
        // Does nothing if the file was already closed. The result of the unlink is ignored so that
        // the first error is the one rethrown.
        file.reset();
        ::unlinkat(dir.get(), temporaryName.c_str(), 0);
        throw;
    }
    // Outside the try block because the temporary name is gone after the rename and there is
    // nothing left to remove.
    if (::fsync(dir.get()) != 0) {
        throwSystemError("raid map file written but its folder could not be flushed to disk",
                         folder / name, errno);
    }
}

// The caller owns the returned descriptor and must close it or pass it to something that does, as
// loadLocalVault does with fdopendir.
int openFolder(const std::filesystem::path& folder) noexcept {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::optional<std::string> readRegularFileAt(int folderFD, const char* name,
                                             std::size_t maxBytes) noexcept {
    try {
        // O_NONBLOCK lets the open return at once on a FIFO without a writer, and O_NOCTTY keeps a
        // terminal from becoming the controlling one. What was opened is judged afterwards.
        const UniqueFD file(
            ::openat(folderFD, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (file.get() < 0) return std::nullopt;
        struct stat info {};
        // Checks the open descriptor, not the name, so the file examined is the file read even if
        // the name is replaced in between.
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
            static_cast<std::uint64_t>(info.st_size) > maxBytes) {
            return std::nullopt;
        }
        // One spare byte, so end of file shows without growing the buffer.
        std::string content(static_cast<std::size_t>(info.st_size) + 1, '\0');
        std::size_t filled = 0;
        for (;;) {
            if (filled == content.size()) {
                // The file may have grown since fstat; one more byte tells whether it still fits.
                if (content.size() > maxBytes) return std::nullopt;
                // Grows to at most maxBytes + 1, the one extra byte being enough to prove the file
                // too large. A 101-byte buffer that fills up becomes 4298 bytes when the limit
                // allows it.
                content.resize(std::min(maxBytes + 1, content.size() * 2 + 4096));
            }
            const ssize_t got =
                ::read(file.get(), content.data() + filled, content.size() - filled);
            if (got < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        if (filled > maxBytes) return std::nullopt;
        // Drops the spare zero bytes, and also covers a file that shrank after fstat.
        content.resize(filled);
        return content;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quorvex::detail
