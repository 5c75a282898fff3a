/*
 * Tests clip export from the frame arithmetic up to finished files on disk. Most tests feed
 * exportMP4 a fake renderer with tiny frames, so no GPU is needed, then probe the resulting MP4 or
 * look at the folder. The soundtrack is checked against a fresh synthesis, and the failure tests
 * look at both the exception and what was left on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

#include "MediaProbe.h"
#include "export/VistrelClipExport.h"
#include "media/MP4Writer.h"
#include "music/KytSoundKyt4AdaptiveMusicEngineV950.h"
#include "testing/ScratchMount.h"

namespace {

namespace fs = std::filesystem;
using namespace vistrel;

// Gives each test a folder of its own and deletes it afterwards, so tests can check exact folder
// contents.
class ClipExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/clipexport-XXXXXX";
        // mkdtemp fills in the X characters in place, so the pattern holds the real path
        // afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// Frames whose colour follows the camera time, recording every call.
struct FakeRenderer {
    // Guards the recorded times, because the export calls the renderer on another thread. Tests
    // read them without the lock once exportMP4 has returned, as that thread is joined by then.
    // The skip list must be filled in before the export starts.
    std::mutex lock;
    std::vector<std::optional<float>> times;
    std::vector<std::int64_t> skip;  // call numbers that fail
    std::atomic<int> calls{0};

    VistrelOffscreenRenderer function() {
        return [this](std::int64_t w, std::int64_t h,
                      std::optional<float> t) -> std::optional<std::vector<std::uint8_t>> {
            // Numbering starts at 0, and a call that is made to fail still counts and is still
            // recorded.
            const int call = calls++;
            {
                std::lock_guard guard(lock);
                times.push_back(t);
            }
            if (std::find(skip.begin(), skip.end(), call) != skip.end()) return std::nullopt;
            std::vector<std::uint8_t> bgra(size_t(w * h * 4));
            // Blue rises from 0 to 200 over the clip while green falls from 255 to 55; at time 0.5
            // they are 100 and 155.
            const auto level = std::uint8_t(std::lround(t.value_or(0) * 200));
            for (size_t p = 0; p < bgra.size(); p += 4) {
                bgra[p] = level;
                bgra[p + 1] = std::uint8_t(255 - level);
                // Red repeats every 251 pixels, so rows of 64 start at different values and the
                // picture is not flat.
                bgra[p + 2] = std::uint8_t((p / 4) % 251);
                bgra[p + 3] = 255;
            }
            return bgra;
        };
    }
};

// 1.99 seconds give 59.7, which is cut to 59. Half a second gives 15 and -4 gives -120, and both
// are raised to the minimum of 30.
TEST(ClipExportMath, FrameCountAndCameraTimes) {
    struct Case {
        double durationSec;
        std::int64_t frames;
    };
    for (const auto& c : {Case{2.5, 75}, Case{0.5, 30}, Case{0.0, 30}, Case{-4, 30}, Case{1.99, 59},
                          Case{10, 300}}) {
        EXPECT_EQ(clipFrameCount(c.durationSec), c.frames) << c.durationSec;
    }
    EXPECT_EQ(clipFrameTime(0, 75), 0.0f);
    EXPECT_EQ(clipFrameTime(74, 75), 1.0f);
    EXPECT_EQ(clipFrameTime(37, 75), 37.0f / 74.0f);
    EXPECT_EQ(clipFrameTime(29, 30), 1.0f);
    EXPECT_EQ(clipFrameTime(0, 1), 0.0f);  // max(frames, 2) - 1 keeps the divisor at least 1
}

// The cases sit close to the edges: 0.00004 scales to 0.96 and truncates to 0, 1.36529 scales to
// about 32766.96 and gives 32766, and -1.3653 passes the limit and is clamped to -32767.
TEST(ClipExportMath, SoundtrackSampleConversion) {
    struct Case {
        float sample;
        std::int16_t value;
    };
    const Case cases[] = {
        {1.5f, 32767},  {-2.0f, -32767}, {0.00004f, 0}, {-0.5f, -12000},   {0.0f, 0},
        {0.95f, 22800}, {-0.00004f, 0},  {0.1f, 2400},  {1.36529f, 32766}, {-1.3653f, -32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(soundtrackSampleToPCM16(c.sample), c.value) << c.sample;
    }
}

// Pearson correlation and RMS ratio of the decoded soundtrack against the synthesis at lag 0,
// plus the lag (within +-1100 samples) that correlates best.
struct AudioMatch {
    double correlation = 0, rmsRatio = 0;
    // Lies outside the searched range, so it cannot pass for a result. It stays if no lag gives a
    // usable correlation: silence divides zero by zero, and the resulting NaN never compares
    // greater.
    int bestLag = 9999;
};

// Synthesizes with the same state, duration and rate as exportMP4, but on its own engine instance
// instead of the shared one. Only the left channel is compared.
AudioMatch compareWithSynthesis(const std::vector<float>& decoded, double durationSec) {
    KytSoundKyt4AdaptiveMusicEngineV950 reference;
    auto stems = reference.synthesizeStemBuffer(KytMusicIntensityStateV950::victoryResolve,
                                                durationSec, 44100);
    std::vector<double> expected;
    // Uses the export's own conversion, so its scaling and clipping are part of the expectation
    // and do not count as a difference.
    for (float s : stems.samplesL) expected.push_back(soundtrackSampleToPCM16(s) / 32768.0);
    auto correlate = [&](int lag) {
        double sxy = 0, sxx = 0, syy = 0;
        // Leaves out 2048 samples at each end. Adding to k instead of subtracting from the size
        // avoids unsigned wraparound when the synthesis is shorter than that.
        for (size_t k = 2048; k + 2048 < expected.size(); ++k) {
            const long j = long(k) + lag;
            if (j < 0 || size_t(j) >= decoded.size()) continue;
            sxy += expected[k] * decoded[size_t(j)];
            sxx += expected[k] * expected[k];
            syy += double(decoded[size_t(j)]) * decoded[size_t(j)];
        }
        // Dividing by both energies cancels a pure change of volume out of the correlation, so the
        // RMS ratio is needed to notice one.
        return std::pair{sxy / std::sqrt(sxx * syy), std::sqrt(syy / sxx)};
    };
    AudioMatch match;
    std::tie(match.correlation, match.rmsRatio) = correlate(0);
    // Below the lowest possible correlation of -1, so the first valid lag is always taken.
    double best = -2;
    for (int lag = -1100; lag <= 1100; ++lag) {
        const double c = correlate(lag).first;
        if (c > best) best = c, match.bestLag = lag;
    }
    return match;
}

// Follows one 2.5 second clip all the way through: the times requested from the renderer, the
// timestamps in the container, then the decoded sound.
TEST_F(ClipExportTest, ClipHasExactFramesTimesAndSoundtrack) {
    FakeRenderer fake;
    const auto out = dir / "clip.mp4";
    const auto bytes = exportMP4(fake.function(), 64, 36, 2.5, out);

    EXPECT_EQ(bytes, std::int64_t(fs::file_size(out)));
    ASSERT_EQ(fake.times.size(), 75u);
    for (int i = 0; i < 75; ++i) {
        ASSERT_TRUE(fake.times[size_t(i)].has_value());
        EXPECT_EQ(*fake.times[size_t(i)], float(i) / 74.0f) << "frame " << i;
    }

    auto probed = media_test::probe(out, /*decodeAudio=*/true);
    ASSERT_EQ(probed.error, "");
    const auto* video = probed.find("h264");
    const auto* audio = probed.find("aac");
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->pixelFormat, "yuv420p");
    ASSERT_EQ(video->ptsSec.size(), 75u);
    auto pts = video->ptsSec;
    // H.264 may store frames in a different order from the one they are shown in, so the
    // timestamps are sorted before comparing.
    std::sort(pts.begin(), pts.end());
    for (int i = 0; i < 75; ++i) EXPECT_DOUBLE_EQ(pts[size_t(i)], i / 30.0);
    EXPECT_NEAR(video->durationSec, 2.5, 1e-9);
    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_EQ(audio->channels, 2);
    // 2.5 seconds are 110250 samples, but AAC packets of 1024 fill up to 110592, about 2.508
    // seconds. The tight tolerance therefore requires that the padding is not counted.
    EXPECT_NEAR(audio->durationSec, 2.5, 1e-6);
    EXPECT_TRUE(probed.moovBeforeMdat);

    const auto match = compareWithSynthesis(audio->decodedLeft, 2.5);
    EXPECT_EQ(match.bestLag, 0) << "soundtrack starts at time 0";
    // AAC is lossy, so the match can only be close, not exact.
    EXPECT_GT(match.correlation, 0.98);
    EXPECT_NEAR(match.rmsRatio, 1.0, 0.05);
}

// Below one second the picture is stretched to 30 frames while the sound keeps the requested
// length. Half a second gives one second of video with 0.5 seconds of audio, and zero still yields
// 1024 samples, one AAC frame.
TEST_F(ClipExportTest, ShortDurationsKeepTheFrameMinimumAndTheirOwnAudioLength) {
    struct Case {
        double durationSec;
        size_t frames;
        float lastTime;
        double audioSec;
    };
    for (const auto& c : {Case{0.5, 30, 1.0f, 0.5}, Case{0.0, 30, 1.0f, 1024 / 44100.0}}) {
        FakeRenderer fake;
        const auto out = dir / ("short" + std::to_string(c.durationSec) + ".mp4");
        exportMP4(fake.function(), 64, 36, c.durationSec, out);
        ASSERT_EQ(fake.times.size(), c.frames);
        // With 30 frames the cycle is divided into 29 steps, so the camera still completes it.
        EXPECT_EQ(*fake.times[1], 1.0f / 29.0f);
        EXPECT_EQ(*fake.times.back(), c.lastTime);
        auto probed = media_test::probe(out);
        EXPECT_EQ(probed.find("h264")->ptsSec.size(), c.frames);
        EXPECT_NEAR(probed.find("h264")->durationSec, 1.0, 1e-9);
        EXPECT_NEAR(probed.find("aac")->durationSec, c.audioSec, 1e-3) << c.durationSec;
    }
}

// Three of 30 frames fail, leaving 27, and the rest must keep their own timestamps. Frames 1 to 9
// take positions 0 to 8, so position 9 holds frame 12.
TEST_F(ClipExportTest, UnrenderableFramesLeaveGaps) {
    FakeRenderer fake;
    fake.skip = {0, 10, 11};
    const auto out = dir / "gaps.mp4";
    exportMP4(fake.function(), 64, 36, 1.0, out);
    auto pts = media_test::probe(out).find("h264")->ptsSec;
    std::sort(pts.begin(), pts.end());
    ASSERT_EQ(pts.size(), 27u);
    EXPECT_DOUBLE_EQ(pts[0], 1 / 30.0);
    EXPECT_DOUBLE_EQ(pts[9], 12 / 30.0);
    EXPECT_DOUBLE_EQ(pts.back(), 29 / 30.0);
}

// Text is appended between the two exports, so writing over the old file without replacing it
// would show up as a different size.
TEST_F(ClipExportTest, ReplacesFilesAndCreatesMissingFolders) {
    const auto out = dir / "a" / "b" / "clip.mp4";
    FakeRenderer first;
    exportMP4(first.function(), 64, 36, 1.0, out);
    const auto firstSize = fs::file_size(out);
    { std::ofstream(out, std::ios::app) << "trailing junk that must go"; }
    FakeRenderer second;
    const auto bytes = exportMP4(second.function(), 64, 36, 1.0, out);
    EXPECT_EQ(std::uint64_t(bytes), fs::file_size(out));
    EXPECT_EQ(fs::file_size(out), firstSize);  // same input, same encoder: same file
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(out.parent_path()))
        names.push_back(e.path().filename());
    // The exact listing also proves that no temporary file stays behind.
    EXPECT_EQ(names, std::vector<fs::path>{"clip.mp4"});
}

// Folder, removal and writer failures are thrown before the first frame is rendered.
TEST_F(ClipExportTest, OutputProblemsThrowBeforeRendering) {
    { std::ofstream(dir / "plain-file") << "x"; }
    // The content inside lets the test confirm later that the folder was left alone.
    fs::create_directories(dir / "folder-in-the-way" / "content");
    std::optional<ScratchMount> readOnly;
    // Root ignores permission bits, so it needs a file system mounted read-only; other users get a
    // folder without write permission instead. If the mount fails, this case is left out.
    if (geteuid() == 0) readOnly.emplace(dir / "ro", MS_RDONLY, "size=64k");
    const bool haveReadOnly = geteuid() != 0 || readOnly->mounted;
    if (geteuid() != 0) {
        fs::create_directory(dir / "ro");
        fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    }

    struct Case {
        const char* what;
        fs::path to;
        const char* message;
    };
    std::vector<Case> cases = {
        {"under a regular file", dir / "plain-file" / "clip.mp4", "plain-file"},
        {"deeper under a regular file", dir / "plain-file" / "x" / "clip.mp4", "plain-file"},
        {"a folder at the path", dir / "folder-in-the-way", "folder-in-the-way"},
    };
    if (haveReadOnly) cases.push_back({"read-only folder", dir / "ro" / "clip.mp4", "ro"});
    for (const auto& c : cases) {
        FakeRenderer fake;
        try {
            exportMP4(fake.function(), 64, 36, 1.0, c.to);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::exception& error) {
            // The message has to name the path concerned, so that a user can tell which output
            // failed.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
        EXPECT_EQ(fake.calls, 0) << c.what;
    }
    EXPECT_TRUE(fs::exists(dir / "folder-in-the-way" / "content"));
    if (haveReadOnly) {
        EXPECT_TRUE(fs::is_empty(dir / "ro"));
    }
    if (geteuid() != 0) fs::permissions(dir / "ro", fs::perms::owner_all);
}

// Ten seconds at the 16 Mbit/s target aim for about 20 MB, far beyond the 96 KB mount, so writing
// fails partway through.
TEST_F(ClipExportTest, FullDiskThrowsWithoutLeftovers) {
    ScratchMount tiny(dir / "tiny", 0, "size=96k");
    if (!tiny.mounted) GTEST_SKIP() << "cannot mount a small tmpfs: " << std::strerror(errno);
    FakeRenderer fake;
    EXPECT_THROW(exportMP4(fake.function(), 320, 180, 10.0, tiny.point / "clip.mp4"),
                 quorvex::media::MP4WriterError);
    EXPECT_TRUE(fs::is_empty(tiny.point));
    // A failed writer ends the encoding loop, which cancels the queue; the renderer's next push
    // then returns false and its thread stops before all 300 frames.
    EXPECT_LT(fake.calls, 300) << "rendering stops once the writer failed";
}

// The renderer runs ahead of the encoder by at most the queue's few frames.
TEST_F(ClipExportTest, FramesInFlightStayBounded) {
    // Atomic because the renderer and the progress callback run on different threads.
    std::atomic<int> rendered{0};
    std::atomic<int> encoded{0};
    std::atomic<int> mostAhead{0};
    VistrelOffscreenRenderer render = [&](std::int64_t w, std::int64_t h, std::optional<float>) {
        // Counts the frame being rendered now as well as those waiting or being encoded.
        const int ahead = ++rendered - encoded;
        int seen = mostAhead;
        // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
        // once the stored value is at least as large.
        while (ahead > seen && !mostAhead.compare_exchange_weak(seen, ahead)) {
        }
        return std::optional(std::vector<std::uint8_t>(size_t(w * h * 4), 128));
    };
    VistrelExportOptions options;
    options.framesInFlight = 2;
    options.onProgress = [&](const VistrelExportProgress& p) {
        encoded = p.framesDone;
        // Slow consumer: the renderer would race ahead if nothing held it back.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    exportMP4(render, 64, 36, 2.0, dir / "bounded.mp4", options);
    EXPECT_EQ(rendered, 60);
    EXPECT_EQ(encoded, 60);
    // Queue of 2, one being encoded, one being rendered.
    EXPECT_LE(mostAhead, 4);
}

// Bad arguments are refused before anything on disk changes.
TEST_F(ClipExportTest, InvalidArgumentsAreRefusedUpFront) {
    FakeRenderer fake;
    const auto existing = dir / "x.mp4";
    { std::ofstream(existing) << "keep me"; }
    // NaN and infinity fail the finiteness test; 1e300 is finite but exceeds the limit of 1e7
    // seconds.
    for (double d : {std::nan(""), double(INFINITY), 1e300}) {
        EXPECT_THROW(exportMP4(fake.function(), 64, 36, d, existing), std::invalid_argument);
    }
    struct Size {
        std::int64_t width, height;
    };
    // Zero, negative and huge widths or heights fail exportMP4's own range check. The odd width 63
    // passes it, so that refusal must come from the writer's settings check, which runs before the
    // old file is removed.
    for (auto size : {Size{0, 36}, Size{64, -1}, Size{63, 36}, Size{std::int64_t(1) << 40, 36}}) {
        EXPECT_THROW(exportMP4(fake.function(), size.width, size.height, 1.0, existing),
                     quorvex::media::MP4WriterError);
    }
    EXPECT_EQ(fake.calls, 0);
    // The seven bytes of the original text show that the file was neither removed nor rewritten.
    EXPECT_EQ(fs::file_size(existing), 7u);
}

}  // namespace
