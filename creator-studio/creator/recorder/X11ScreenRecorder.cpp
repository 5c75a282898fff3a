/*
 * Records an X11 screen, with optional microphone sound, into an MP4 file. Start and stop requests
 * are queued to one worker thread; a start opens the screen, microphone and writer, then launches
 * the session's own threads. One thread grabs pictures into a bounded queue, one converts and
 * encodes them, and one places sound against the time of the first picture. A stop joins these
 * threads before it reads the stats, finishes the writer and gives the file its final name. A
 * session dropped before that last step deletes its temporary file.
 */
#include "recorder/X11ScreenRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "media/MP4Writer.h"
#include "recorder/LibavSupport.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/time.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace quorvex::creator {

namespace {

// A display named in the settings wins over DISPLAY. An empty result is how openScreen() learns
// that there is neither.
std::string displayName(const X11ScreenRecorderSettings& settings) {
    if (!settings.display.empty()) return settings.display;
    const char* display = std::getenv("DISPLAY");
    return display != nullptr ? display : "";
}

// Opens x11grab on the display, or returns nothing with `error` set.
AVFormatContext* openScreen(const std::string& display, int fps, std::string& error) {
    if (display.empty()) {
        error = "no X display to capture (DISPLAY is not set)";
        return nullptr;
    }
    registerLibavDevices();
    const AVInputFormat* grab = av_find_input_format("x11grab");
    if (grab == nullptr) {
        error = "this FFmpeg cannot capture the X11 screen (no x11grab)";
        return nullptr;
    }
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "framerate", fps, 0);
    av_dict_set_int(&options, "draw_mouse", 1, 0);
    AVFormatContext* screen = nullptr;
    const int rc = avformat_open_input(&screen, display.c_str(), grab, &options);
    av_dict_free(&options);
    // avformat_open_input frees the context itself when it fails, so there is nothing to close on
    // this path.
    if (rc < 0) {
        error = "cannot capture the X display " + display + ": " + libavErrorText(rc);
        return nullptr;
    }
    // startRecording() reads streams[0] without a check of its own and relies on this one.
    if (screen->nb_streams != 1 || screen->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
        avformat_close_input(&screen);
        error = "the X display " + display + " gives no picture";
        return nullptr;
    }
    return screen;
}

// A fresh hidden name in the folder, reserved with O_EXCL so two recordings never share it.
fs::path reserveTemporaryFile(const fs::path& folder) {
    std::random_device entropy;
    std::mt19937_64 random(entropy());
    const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string tag;
        for (int k = 0; k < 10; ++k) tag += alphabet[random() % 36];
        auto candidate = folder / (".recording-" + tag + ".mp4");
        // The descriptor is closed at once, but the empty file stays and holds the name until the
        // writer is given the path.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another try. Other errors, such as a missing folder, would
        // come back for each new tag.
        if (errno != EEXIST) {
            throw media::MP4WriterError("cannot create a recording in " + folder.string() + ": " +
                                        std::strerror(errno));
        }
    }
    throw media::MP4WriterError("cannot create a recording in " + folder.string() +
                                ": no free temporary name");
}

// Gives the finished file `temporary` the name `wanted`, or the first free "<stem>-N<ext>" when a
// file of that name exists: a hard link claims the name atomically and never replaces anything,
// then the temporary name goes. The name it got, or empty with `why` set.
fs::path claimName(const fs::path& temporary, const fs::path& wanted, std::string& why) {
    const fs::path folder = wanted.parent_path();
    const std::string stem = wanted.stem().string();
    const std::string extension = wanted.extension().string();
    for (int n = 1; n <= 1000; ++n) {
        // For "talk.mp4" the names tried are "talk.mp4", "talk-2.mp4", "talk-3.mp4" and so on up
        // to "talk-1000.mp4".
        const fs::path candidate =
            n == 1 ? wanted : folder / (stem + "-" + std::to_string(n) + extension);
        if (::link(temporary.c_str(), candidate.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return candidate;
        }
        if (errno == EPERM || errno == EOPNOTSUPP) {
            // A file system without hard links (FAT on a stick): look, then rename.
            std::error_code error;
            if (fs::exists(candidate, error)) continue;
            fs::rename(temporary, candidate, error);
            if (!error) return candidate;
            why = error.message();
            return {};
        }
        // Errors such as EXDEV, a destination on another file system, do not depend on the name,
        // so the search ends and the temporary file stays where it is.
        if (errno != EEXIST) {
            why = std::strerror(errno);
            return {};
        }
    }
    why = "no free name";
    return {};
}

// Uses the overload that reports through an error code because Session's destructor calls this,
// and an exception leaving a destructor would end the process.
void removeQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

// A serial queue: tasks run one at a time, in order, on one thread.
class X11ScreenRecorder::Worker {
  public:
    Worker() : thread_([this] { run(); }) {}
    // Tasks already queued still run before the join returns, so destroying the worker can block
    // for as long as they take.
    ~Worker() {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard guard(lock_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    // Once closing, tasks still run (to release what they hold) but call no completion.
    std::atomic<bool> closing{false};

  private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return done_ || !tasks_.empty(); });
                // done_ alone does not end the loop; the queue must be empty too. That lets the
                // recorder's destructor post one last task and then destroy the worker, knowing
                // the task will run.
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs without the lock held, so post() does not wait for a slow task, and a
            // completion called from a task may post another one.
            task();
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool done_ = false;
    // Declared last because members are built in this order: the thread starts running in the
    // constructor and needs the lock, the queue and done_ to exist.
    std::thread thread_;
};

// Everything one recording owns, together with its threads. The threads hold a bare pointer to the
// session, so it must not go away before they are joined; the destructor sees to that, which lets
// each early return in the start and stop tasks just drop the session.
struct X11ScreenRecorder::Session {
    struct Frame {
        std::int64_t index = 0;
        AVPacket* packet = nullptr;
    };

    X11ScreenRecorderSettings settings;
    AVFormatContext* screen = nullptr;
    int width = 0;   // captured
    int height = 0;  // captured
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    fs::path temporary;
    std::unique_ptr<media::MP4Writer> writer;
    std::unique_ptr<MicrophoneSource> microphone;
    MicrophoneFormat microphoneFormat;

    std::atomic<bool> stopping{false};
    // Steady-clock microseconds at which frame 0 was captured; audio is placed against it.
    std::atomic<std::int64_t> firstFrameMicros{-1};

    // Guards queue and captureEnded, which capture() writes and encode() waits on.
    std::mutex queueLock;
    std::condition_variable queueWake;
    std::deque<Frame> queue;
    bool captureEnded = false;

    // Guards failure while the threads run. stopRecording() reads it without the lock, after
    // joining them.
    std::mutex failureLock;
    std::string failure;  // first fatal error of a thread

    ScreenRecordingStats stats;  // each field written by one thread, read after the joins
    std::thread captureThread, encodeThread, audioThread;

    // The order matters. The threads are joined before the queue, writer and screen they use are
    // released, and the writer is gone before its file is removed. An empty temporary means that
    // no file was reserved or that a stop has already settled where it stays, so nothing is
    // deleted.
    ~Session() {
        stopping = true;
        joinAll();
        for (auto& frame : queue) av_packet_free(&frame.packet);
        if (writer) writer->abort();
        writer.reset();
        if (!temporary.empty()) removeQuietly(temporary);
        avformat_close_input(&screen);
    }

    // Keeps the first reason, since later errors often follow from it, and makes the other threads
    // wind down. The session itself stays in place, so the caller hears of the failure when it
    // asks to stop.
    void fail(const std::string& why) {
        std::lock_guard guard(failureLock);
        if (failure.empty()) failure = why;
        stopping = true;
    }

    // Does not ask the threads to end: stopping must be set first, or the capture join would wait
    // for as long as the screen delivers pictures.
    void joinAll() {
        if (captureThread.joinable()) captureThread.join();
        if (encodeThread.joinable()) encodeThread.join();
        if (audioThread.joinable()) audioThread.join();
    }

    // Grabs pictures until told to stop and gives each one a frame slot from the time it arrived.
    // It does not wait for the encoder; when the queue is full the picture is dropped.
    void capture() {
        AVPacket* packet = av_packet_alloc();
        const double fps = settings.fps;
        std::int64_t firstMicros = -1;
        std::int64_t lastIndex = -1;
        while (!stopping) {
            const int rc = av_read_frame(screen, packet);
            if (rc == AVERROR(EAGAIN)) continue;
            if (rc < 0) {
                fail("screen capture stopped: " + libavErrorText(rc));
                break;
            }
            // The slot comes from when the picture arrived, on the same clock the sound is placed
            // by: a grab that falls behind leaves a gap instead of squeezing the video.
            const std::int64_t now = av_gettime_relative();
            if (firstMicros < 0) {
                firstMicros = now;
                firstFrameMicros = now;
            }
            // At 30 fps, a picture 100 ms after the first gives 100000 * 30 / 1e6, so slot 3. If
            // the last slot was 1, slot 2 counts as missed.
            const auto onClock = static_cast<std::int64_t>(
                std::llround(static_cast<double>(now - firstMicros) * fps / 1e6));
            // Keeps the slots strictly increasing. At 30 fps, pictures at 40 ms and 45 ms both
            // round to slot 1, so the second one takes slot 2.
            const std::int64_t index = std::max(onClock, lastIndex + 1);
            stats.missedFrameSlots += index - lastIndex - 1;
            lastIndex = index;
            ++stats.capturedFrames;
            bool queued = false;
            {
                std::lock_guard guard(queueLock);
                // The bound limits the memory held by raw pictures; a setting below 1 counts as 1.
                // A dropped picture has already used its slot, so the later ones keep their time.
                if (static_cast<int>(queue.size()) < std::max(settings.maxQueuedFrames, 1)) {
                    // The clone holds its own reference to the picture, so the unref below does
                    // not take it from the encoder. A failed clone is null; it is taken out again
                    // and counted as dropped.
                    queue.push_back({index, av_packet_clone(packet)});
                    queued = queue.back().packet != nullptr;
                    if (!queued) queue.pop_back();
                }
            }
            if (queued) {
                queueWake.notify_one();
            } else {
                ++stats.droppedFrames;
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        {
            // Set under the lock so that the encoder cannot check its condition, miss the change
            // and then sleep through the notification.
            std::lock_guard guard(queueLock);
            captureEnded = true;
        }
        queueWake.notify_one();
    }

    // Takes pictures from the queue in slot order and hands them to the writer as four-byte BGRA.
    // It ends only when capture has ended and the queue is empty, so pictures still waiting at a
    // stop are written too.
    void encode() {
        // These two layouts share the byte order the writer is given, so they are passed on
        // without a copy. Other formats go through swscale into one buffer that is reused for each
        // frame.
        const bool direct = pixelFormat == AV_PIX_FMT_BGR0 || pixelFormat == AV_PIX_FMT_BGRA;
        SwsContext* converter = nullptr;
        std::vector<std::uint8_t> bgra;
        if (!direct) {
            // Source and target have the same size, so only the pixel format changes and the
            // cheapest scaler will do.
            converter = sws_getContext(width, height, pixelFormat, width, height, AV_PIX_FMT_BGRA,
                                       SWS_POINT, nullptr, nullptr, nullptr);
            bgra.resize(static_cast<std::size_t>(width) * height * 4);
        }
        for (;;) {
            Frame frame;
            {
                std::unique_lock guard(queueLock);
                queueWake.wait(guard, [this] { return captureEnded || !queue.empty(); });
                if (queue.empty()) break;
                frame = queue.front();
                queue.pop_front();
            }
            try {
                if (direct) {
                    // The row length comes from the packet, which allows for padded rows: 8294400
                    // bytes over 1080 rows give 7680, exactly 4 bytes for each of 1920 pixels. A
                    // smaller result would make the writer's rows overlap.
                    const std::ptrdiff_t stride = frame.packet->size / height;
                    if (stride < static_cast<std::ptrdiff_t>(width) * 4) {
                        throw media::MP4WriterError("the screen capture sent a short frame");
                    }
                    writer->appendVideoFrame(frame.index, frame.packet->data, stride);
                } else {
                    if (converter == nullptr) {
                        throw media::MP4WriterError("the screen's pixel format " +
                                                    std::string(av_get_pix_fmt_name(pixelFormat)) +
                                                    " cannot be converted");
                    }
                    std::uint8_t* planes[4] = {};
                    int strides[4] = {};
                    const int size = av_image_fill_arrays(planes, strides, frame.packet->data,
                                                          pixelFormat, width, height, 1);
                    // av_image_fill_arrays only computes plane pointers and the size needed. The
                    // comparison keeps sws_scale from reading past the end of the packet.
                    if (size < 0 || size > frame.packet->size) {
                        throw media::MP4WriterError("the screen capture sent a short frame");
                    }
                    std::uint8_t* out[4] = {bgra.data()};
                    int outStrides[4] = {width * 4};
                    sws_scale(converter, planes, strides, 0, height, out, outStrides);
                    writer->appendVideoFrame(frame.index, bgra.data(), width * 4);
                }
            } catch (const std::exception& error) {
                // The loop goes on after an error: the packet is still freed below, and fail()
                // makes capture() stop, which in turn ends this loop.
                fail(error.what());
            }
            av_packet_free(&frame.packet);
        }
        sws_freeContext(converter);
    }

    // Places the first usable block by the clock and lets the later ones follow by sample count.
    // Reading the clock for each block would turn uneven arrival times into small gaps and
    // overlaps.
    void recordAudio() {
        std::vector<std::int16_t> block;
        const int channels = microphoneFormat.channels;
        const double rate = microphoneFormat.sampleRateHz;
        std::int64_t nextSample = -1;
        while (!stopping) {
            if (!microphone->read(block)) {
                // A microphone that goes away ends the sound, not the recording.
                break;
            }
            const std::int64_t first = firstFrameMicros;
            // Sound from before the first picture has no place on the timeline. It is still read
            // and thrown away, so it does not pile up in the source.
            if (first < 0 || block.empty()) continue;
            std::int64_t frames = static_cast<std::int64_t>(block.size()) / channels;
            std::size_t skip = 0;
            if (nextSample < 0) {
                // The block ended just now; place its start on the video's clock.
                const std::int64_t endMicros = av_gettime_relative() - first;
                // At 44100 Hz, a block of 1024 frames that ends 10 ms after the first picture
                // starts at 441 - 1024 = -583. The first 583 frames are skipped and the other 441
                // start at sample 0.
                std::int64_t start =
                    static_cast<std::int64_t>(static_cast<double>(endMicros) * rate / 1e6) - frames;
                if (start < 0) {
                    // The whole block lies before the first picture, so nextSample stays unset and
                    // the next block is tried.
                    if (-start >= frames) continue;
                    skip = static_cast<std::size_t>(-start);
                    frames += start;
                    start = 0;
                }
                nextSample = start;
            }
            try {
                // skip counts sample frames while the block holds single values, hence the factor:
                // 583 stereo frames are 1166 values.
                writer->appendAudioSamples(nextSample, block.data() + skip * channels, frames);
            } catch (const std::exception& error) {
                fail(error.what());
                break;
            }
            nextSample += frames;
            stats.audioSampleFrames += frames;
        }
    }
};

X11ScreenRecorder::X11ScreenRecorder(X11ScreenRecorderSettings settings)
    : settings_(std::move(settings)), worker_(std::make_unique<Worker>()) {}

// closing comes first, so tasks that are still queued call no completion. The session is then
// released on the worker, behind those tasks, and resetting the worker waits until all of that is
// done.
X11ScreenRecorder::~X11ScreenRecorder() {
    worker_->closing = true;
    worker_->post([this] { session_.reset(); });
    worker_.reset();
}

// Runs on the caller's thread, not on the worker, and leaves a running recording alone because it
// opens a connection of its own.
bool X11ScreenRecorder::isAvailable() {
    std::string ignored;
    AVFormatContext* screen = openScreen(displayName(settings_), settings_.fps, ignored);
    if (screen == nullptr) return false;
    avformat_close_input(&screen);
    return true;
}

// The work is done later on the worker, so the request is copied into the task. The new session
// stays local until its threads run; an error before that leaves session_ empty, and another start
// can be tried.
void X11ScreenRecorder::startRecording(
    const ScreenRecordingRequest& request,
    std::function<void(ScreenRecordingStartOutcome)> completion) {
    worker_->post([this, request, completion = std::move(completion)] {
        ScreenRecordingStartOutcome outcome;
        // Holds outcome by reference, so it reports whatever has been filled in by the time it is
        // called.
        auto report = [&] {
            if (!worker_->closing && completion) completion(outcome);
        };
        if (session_) {
            outcome.error = "a screen recording is already running";
            report();
            return;
        }
        if (settings_.fps <= 0) {
            outcome.error = "the frame rate must be positive";
            report();
            return;
        }
        auto session = std::make_unique<Session>();
        session->settings = settings_;
        std::string error;
        session->screen = openScreen(displayName(settings_), settings_.fps, error);
        if (session->screen == nullptr) {
            outcome.error = error;
            report();
            return;
        }
        const AVCodecParameters* picture = session->screen->streams[0]->codecpar;
        session->width = picture->width;
        session->height = picture->height;
        session->pixelFormat = static_cast<AVPixelFormat>(picture->format);
        // Below 2, the rounding to even sizes further down would give 0.
        if (session->width < 2 || session->height < 2) {
            outcome.error = "the X screen is too small to record";
            report();
            return;
        }

        if (request.isMicrophoneEnabled) {
            if (settings_.makeMicrophone) session->microphone = settings_.makeMicrophone();
            std::string why;
            std::optional<MicrophoneFormat> format;
            if (session->microphone) {
                format = session->microphone->open(why);
            } else {
                why = "no microphone source";
            }
            if (format) {
                session->microphoneFormat = *format;
                outcome.hasAudio = true;
            } else {
                session->microphone.reset();
                outcome.microphoneProblem = why;
            }
        }

        media::MP4WriterSettings video;
        // Rounds down to an even size, as in 1367x769 to 1366x768. The session keeps the captured
        // size, which encode() needs to work out row lengths.
        video.width = session->width & ~1;
        video.height = session->height & ~1;
        video.fps = settings_.fps;
        video.averageBitRateBps = settings_.averageBitRateBps;
        // A key frame at least every two seconds of slots: 60 frames at 30 fps.
        video.keyFrameIntervalFrames = settings_.fps * 2;
        video.x264Preset = settings_.x264Preset;
        video.encoderThreads = settings_.encoderThreads;
        if (outcome.hasAudio) {
            media::MP4AudioSettings audio;
            audio.sampleRateHz = session->microphoneFormat.sampleRateHz;
            audio.channels = session->microphoneFormat.channels;
            video.audio = audio;
        }
        try {
            session->temporary = reserveTemporaryFile(request.folder);
            session->writer = std::make_unique<media::MP4Writer>(session->temporary, video);
        } catch (const std::exception& failure) {
            outcome.error = failure.what();
            outcome.hasAudio = false;
            report();
            return;  // the session's destructor removes the reserved name
        }

        // Moving the unique_ptr into session_ does not move the object, so the pointer given to
        // the threads stays valid.
        Session* s = session.get();
        s->captureThread = std::thread([s] { s->capture(); });
        s->encodeThread = std::thread([s] { s->encode(); });
        if (s->microphone) s->audioThread = std::thread([s] { s->recordAudio(); });
        session_ = std::move(session);
        report();
    });
}

void X11ScreenRecorder::stopRecording(fs::path destination,
                                      std::function<void(ScreenRecordingStopOutcome)> completion) {
    worker_->post([this, destination = std::move(destination), completion = std::move(completion)] {
        ScreenRecordingStopOutcome outcome;
        std::optional<std::string>& error = outcome.error;
        auto report = [&] {
            if (!worker_->closing && completion) completion(outcome);
        };
        if (!session_) {
            error = "no screen recording is running";
            report();
            return;
        }
        // Taking the session out of session_ means each return below, with an error or not, leaves
        // the recorder ready for another start.
        auto session = std::move(session_);
        session->stopping = true;
        // After the joins no thread appends to the writer or touches stats and failure, so the
        // rest of the task can use them without their locks.
        session->joinAll();
        {
            std::lock_guard guard(statsLock_);
            lastStats_ = session->stats;
            lastStats_.width = session->width & ~1;
            lastStats_.height = session->height & ~1;
        }
        if (!session->failure.empty()) {
            error = session->failure;
            report();
            return;  // the session's destructor removes the temporary file
        }
        // Without a picture, firstFrameMicros was never set and no sound was placed either, so
        // there is nothing worth keeping.
        if (session->stats.capturedFrames == 0) {
            error = "the recording holds no frame";
            report();
            return;
        }
        try {
            session->writer->finish();
        } catch (const std::exception& failure) {
            error = failure.what();
            report();
            return;
        }
        std::string why;
        outcome.savedPath = claimName(session->temporary, destination, why);
        if (outcome.savedPath.empty()) {
            error = "cannot move the recording to " + destination.string() + " (" + why +
                    "); it is kept as " + session->temporary.string();
        }
        session->temporary.clear();  // in place, or kept: it is the only copy
        report();
    });
}

// Returns a copy under the lock, since the worker may be storing new values. They describe the
// last recording that was stopped, including one that ended in an error.
ScreenRecordingStats X11ScreenRecorder::lastRecordingStats() const {
    std::lock_guard guard(statsLock_);
    return lastStats_;
}

}  // namespace quorvex::creator
