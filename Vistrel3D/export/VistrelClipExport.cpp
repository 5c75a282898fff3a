/*
 * Renders a clip's frames on one thread, synthesises its soundtrack on a second and encodes both
 * through a single writer into a staged file. Frames pass through a bounded queue to the calling
 * thread, which appends them and reports progress, while the audio thread feeds the writer
 * directly. Both threads are joined before their stored exceptions are examined and the file is
 * finished. The staged functions leave the destination to the caller; the others put the file in
 * place and return its size.
 */
#include "export/VistrelClipExport.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "media/MP4Writer.h"
#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"

namespace vistrel {

namespace {

namespace fs = std::filesystem;

struct RenderedFrame {
    // Travels with the pixels so that a frame left out does not shift the ones after it.
    std::int64_t index = 0;
    // Empty when the renderer gave no usable picture; the frame still passes through the queue and
    // counts as progress.
    std::optional<std::vector<std::uint8_t>> pixels;
};

// Frames rendered ahead of the encoder; the renderer blocks when it is full, which bounds memory.
class FrameQueue {
  public:
    // At least one place, since with none push() would wait until cancelled.
    explicit FrameQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

    // False when the queue was cancelled.
    bool push(RenderedFrame frame) {
        std::unique_lock guard(lock_);
        spaceFree_.wait(guard, [&] { return cancelled_ || frames_.size() < capacity_; });
        // Tested before adding, so a cancelled queue drops the frame even when it has room.
        if (cancelled_) return false;
        frames_.push_back(std::move(frame));
        frameReady_.notify_one();
        return true;
    }

    // No value once the producer closed the queue and it is empty, or it was cancelled.
    std::optional<RenderedFrame> pop() {
        std::unique_lock guard(lock_);
        frameReady_.wait(guard, [&] { return cancelled_ || closed_ || !frames_.empty(); });
        // Closing alone does not end the stream: frames still queued are handed out first.
        // Cancelling ends it at once.
        if (cancelled_ || frames_.empty()) return std::nullopt;
        RenderedFrame frame = std::move(frames_.front());
        frames_.pop_front();
        spaceFree_.notify_one();
        return frame;
    }

    // Called by the producer after its last frame; without it the consumer would wait forever on
    // an empty queue.
    void close() {
        std::lock_guard guard(lock_);
        closed_ = true;
        frameReady_.notify_all();
    }

    // Wakes both sides, as either may be waiting. It may be called more than once and after
    // close().
    void cancel() {
        std::lock_guard guard(lock_);
        cancelled_ = true;
        frames_.clear();
        frameReady_.notify_all();
        spaceFree_.notify_all();
    }

  private:
    const size_t capacity_;
    std::mutex lock_;
    std::condition_variable frameReady_;
    std::condition_variable spaceFree_;
    std::deque<RenderedFrame> frames_;
    bool closed_ = false;
    bool cancelled_ = false;
};

// Joins a thread however the scope is left.
struct Joiner {
    std::thread& thread;
    ~Joiner() {
        // On the ordinary paths the thread has already been joined, and joining twice throws.
        // Destroying a thread that is still joinable would end the program, which is what this
        // prevents during an exception.
        if (thread.joinable()) thread.join();
    }
};

}  // namespace

std::int64_t clipFrameCount(double durationSec) {
    // The fraction of a frame is dropped and the result is at least one second's worth. At 30 fps,
    // 2.99 s gives 89 frames, and 0.5 s gives 30 rather than 15.
    return std::max<std::int64_t>(static_cast<std::int64_t>(durationSec * kClipFPS), kClipFPS);
}

float clipFrameTime(std::int64_t frameIndex, std::int64_t frameCount, int cycles) {
    // At least 1, so a single-frame clip does not divide by zero. With 90 frames, frame 89 lands
    // exactly on 1, or on 2 when there are two cycles.
    const std::int64_t last = std::max<std::int64_t>(frameCount, 2) - 1;
    if (cycles == 1) return static_cast<float>(frameIndex) / static_cast<float>(last);
    return static_cast<float>(static_cast<double>(frameIndex) * cycles / static_cast<double>(last));
}

std::int16_t soundtrackSampleToPCM16(float sample) {
    // A sample of 1.0 becomes 24000, so clipping starts at about 1.365. The clamp has to precede
    // the cast, because converting an out-of-range float to an integer is undefined.
    const float v = std::clamp(sample * 24000.0f, -32767.0f, 32767.0f);
    return static_cast<std::int16_t>(v);  // truncates toward zero
}

std::optional<std::int64_t> readBackSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> chunk(1 << 20);
    std::int64_t total = 0;
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually comes up short and sets the end-of-file and fail bits, but its
        // bytes still count: 2.5 MiB is added as 1, 1 and 0.5 MiB.
        total += in.gcount();
    }
    // Only a real read error sets the bad bit; reaching the end does not.
    if (in.bad()) return std::nullopt;
    return total;
}

quorvex::media::StagedFile exportMP4Staged(const VistrelOffscreenRenderer& render,
                                           std::int64_t width, std::int64_t height,
                                           double durationSec, const fs::path& to,
                                           const VistrelExportOptions& options) {
    return exportClipStaged(render, width, height, durationSec, to, VistrelClipForm::mp4, options);
}

quorvex::media::StagedFile exportClipStaged(const VistrelOffscreenRenderer& render,
                                            std::int64_t width, std::int64_t height,
                                            double durationSec, const fs::path& to,
                                            VistrelClipForm form,
                                            const VistrelExportOptions& options) {
    // A duration whose frame count does not fit would make the count itself undefined.
    if (!std::isfinite(durationSec) || std::abs(durationSec) > 1e7) {
        throw std::invalid_argument("clip duration must be a finite number of seconds, not " +
                                    std::to_string(durationSec));
    }
    // Checked before anything on disk changes, so a bad call cannot cost the existing file.
    if (width < 1 || height < 1 || width > std::numeric_limits<int>::max() / 4 ||
        height > std::numeric_limits<int>::max()) {
        // The width limit is a quarter of the int range so that the row stride, width * 4, still
        // fits in an int.
        throw quorvex::media::MP4WriterError("Cannot write " + to.string() + ": frame size " +
                                             std::to_string(width) + "x" + std::to_string(height) +
                                             " is out of range");
    }
    // The duration limit also keeps this within int, to which progress reports narrow it: 1e7 s at
    // 30 fps is 3e8 frames.
    const std::int64_t frameCount = clipFrameCount(durationSec);

    quorvex::media::MP4WriterSettings settings;
    settings.width = static_cast<int>(width);
    settings.height = static_cast<int>(height);
    settings.fps = kClipFPS;
    settings.averageBitRateBps =
        options.videoBitRateBps > 0 ? options.videoBitRateBps : kClipVideoBitRateBps;
    if (options.cycles < 1) {
        throw std::invalid_argument("a clip runs through at least one camera cycle, not " +
                                    std::to_string(options.cycles));
    }
    settings.x264Preset = options.x264Preset;
    // Short clips of calm scenes leave x264's one-pass average well under the target (about 12 of
    // 16 Mbit/s); a tight rate tolerance without macroblock-tree lands within a few per cent.
    settings.x264Params = "ratetol=0.1:mbtree=0";
    // MP4 keeps the writer's default format and alpha handling. The two alpha forms declare
    // premultiplied pixels, so `render` has to deliver colours already multiplied by their alpha.
    switch (form) {
        case VistrelClipForm::mp4:
            break;
        case VistrelClipForm::proresAlpha:
            settings.mediaFormat = quorvex::media::MediaFormat::movProRes4444Pcm;
            settings.frameAlpha = quorvex::media::FrameAlpha::premultiplied;
            break;
        case VistrelClipForm::webmAlpha:
            settings.mediaFormat = quorvex::media::MediaFormat::webmVp9Opus;
            settings.frameAlpha = quorvex::media::FrameAlpha::premultiplied;
            break;
    }
    // hardware_concurrency() may return 0 when the count is unknown, which the clamp raises to 1;
    // 16 cores give 4.
    settings.encoderThreads =
        options.encoderThreads > 0
            ? options.encoderThreads
            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    settings.audio = quorvex::media::MP4AudioSettings{
        .sampleRateHz = static_cast<int>(kSoundtrackSampleRateHz),
        .channels = 2,
        .bitRateBps = kClipAudioBitRateBps,
    };
    // Runs before the folders are created, so refused settings leave the disk untouched.
    quorvex::media::MP4Writer::checkSettings(to, settings);

    if (to.has_parent_path()) fs::create_directories(to.parent_path());
    // An existing file is replaced only by a complete new one, when it is placed. A folder of the
    // same name is not a file to replace, so it is reported before any work.
    if (fs::is_directory(to)) {
        throw fs::filesystem_error("cannot replace a folder with a video file", to,
                                   std::make_error_code(std::errc::is_a_directory));
    }
    quorvex::media::removeStaleTemporaries(to);

    quorvex::media::MP4Writer writer(to, settings);

    // The queue and both error slots are declared before the threads that use them by reference,
    // so they outlive the joins on every way out.
    FrameQueue queue(static_cast<size_t>(options.framesInFlight));
    std::exception_ptr renderError;
    std::exception_ptr audioError;

    // Exceptions are stored because one leaving a thread's function would end the program.
    std::thread renderer([&] {
        try {
            for (std::int64_t i = 0; i < frameCount; ++i) {
                auto pixels = render(width, height, clipFrameTime(i, frameCount, options.cycles),
                                     clipFrameClipTime(i));
                // The product is computed in 64 bits, and the size limits above keep it from
                // overflowing.
                if (pixels && pixels->size() != static_cast<size_t>(width * height * 4)) {
                    pixels.reset();  // a wrong-sized frame is left out rather than misread
                }
                if (!queue.push({i, std::move(pixels)})) return;
            }
        } catch (...) {
            renderError = std::current_exception();
        }
        // Reached after an exception as well, so the consuming loop ends instead of waiting for
        // frames that will not come.
        queue.close();
    });
    Joiner joinRenderer{renderer};

    std::thread soundtrack([&] {
        try {
            auto stems = KytSoundKyt4AdaptiveMusicEngineV950::shared().synthesizeStemBuffer(
                KytMusicIntensityStateV950::victoryResolve, durationSec, kSoundtrackSampleRateHz);
            const auto total = static_cast<std::int64_t>(stems.samplesL.size());
            std::vector<std::int16_t> chunk(static_cast<size_t>(kAudioChunkFrames) * 2);
            // The last chunk may be shorter: 2500 samples in chunks of 1024 go out as 1024, 1024
            // and 452. A failed writer stops the loop early.
            for (std::int64_t s = 0; s < total && !writer.hasFailed(); s += kAudioChunkFrames) {
                const std::int64_t n = std::min(total - s, kAudioChunkFrames);
                for (std::int64_t k = 0; k < n; ++k) {
                    // Stereo is interleaved, left then right, so sample k takes places 2k and 2k +
                    // 1.
                    chunk[static_cast<size_t>(2 * k)] =
                        soundtrackSampleToPCM16(stems.samplesL[s + k]);
                    chunk[static_cast<size_t>(2 * k + 1)] =
                        soundtrackSampleToPCM16(stems.samplesR[s + k]);
                }
                writer.appendAudioSamples(s, chunk.data(), n);
            }
        } catch (...) {
            audioError = std::current_exception();
        }
    });
    Joiner joinSoundtrack{soundtrack};

    const std::string fileName = to.filename().string();
    try {
        int done = 0;
        while (auto frame = queue.pop()) {
            if (frame->pixels) {
                writer.appendVideoFrame(frame->index, frame->pixels->data(), width * 4);
            }
            // Frames without pixels are counted too, so a complete run ends at frameCount.
            ++done;
            if (options.onProgress) {
                options.onProgress({fileName, done, static_cast<int>(frameCount)});
            }
            if (writer.hasFailed()) break;
        }
        queue.cancel();  // releases a renderer still waiting for room after a failure
    } catch (...) {
        // Has to come before the join: a renderer waiting for room in a full queue would never
        // return.
        queue.cancel();
        renderer.join();
        soundtrack.join();
        throw;  // the writer removes its temporary file when it goes out of scope
    }
    renderer.join();
    soundtrack.join();
    // The joins make the other threads' writes to these pointers visible here. When both failed,
    // the rendering error is the one reported.
    if (renderError) std::rethrow_exception(renderError);
    if (audioError) std::rethrow_exception(audioError);

    return writer.finishStaged();
}

std::int64_t exportMP4(const VistrelOffscreenRenderer& render, std::int64_t width,
                       std::int64_t height, double durationSec, const fs::path& to,
                       const VistrelExportOptions& options) {
    return exportClip(render, width, height, durationSec, to, VistrelClipForm::mp4, options);
}

std::int64_t exportClip(const VistrelOffscreenRenderer& render, std::int64_t width,
                        std::int64_t height, double durationSec, const fs::path& to,
                        VistrelClipForm form, const VistrelExportOptions& options) {
    auto file = exportClipStaged(render, width, height, durationSec, to, form, options);
    file.replaceDestination();
    // Export failures throw, so 0 here means the placed file could not be read back or is empty.
    return readBackSize(to).value_or(0);
}

}  // namespace vistrel
