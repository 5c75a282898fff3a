// Outside bytes as a screen video: the signature check, the index of every frame's time and the
// decoding of its first frames, through an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/video/LaunchScreenVideo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("video", MFD_CLOEXEC);
    if (fd < 0) return 0;
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (LaunchScreenVideo::looksLikeVideo(path)) {
        std::string why;
        if (auto video = LaunchScreenVideo::open(path, &why)) {
            if (auto decoder = LaunchVideoDecoder::open(video, &why)) {
                const std::int64_t last = std::min<std::int64_t>(video->frameCount(), 12);
                for (std::int64_t k = last - 1; k >= 0; k -= 3) decoder->frame(k, &why);
                decoder->frame(video->frameIndexAt(LaunchScreenVideo::clipTimeUs(1.0)), &why);
            }
        }
    }
    close(fd);
    return 0;
}
