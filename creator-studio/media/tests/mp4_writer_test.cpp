/*
 * Writes short synthetic clips with MP4Writer and checks the files that result, either by probing
 * them with the media_test helpers or by looking at what is left in the folder. Video frames and
 * audio samples are generated from their index, so the expected times, levels and colours can be
 * worked out by hand. Each test gets its own scratch folder from the fixture, and the folder's
 * listing serves as proof that no temporary file stays behind. The error tests look for the cause
 * in the message as well as for the exception. The parameterised suite at the end repeats one
 * scenario for the two formats with alpha.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "MediaProbe.h"
#include "media/MP4Writer.h"
#include "testing/ScratchMount.h"

namespace {

namespace fs = std::filesystem;
using quorvex::media::MP4AudioSettings;
using quorvex::media::MP4Writer;
using quorvex::media::MP4WriterError;
using quorvex::media::MP4WriterSettings;

// Gives each test a new empty folder and removes it with everything in it afterwards, so a test
// may compare the whole listing with what it expects.
class MP4WriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/mp4writer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Returns bare names, sorted because directory iteration has no fixed order. Hidden files are
    // included, so a leftover ".part" file would show up and fail the comparison.
    std::vector<fs::path> listing() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

MP4WriterSettings smallClip(bool withAudio) {
    MP4WriterSettings s;
    s.width = 64;
    s.height = 36;
    s.fps = 30;
    s.averageBitRateBps = 2'000'000;
    if (withAudio) s.audio = MP4AudioSettings{};
    return s;
}

// A moving gradient, so the encoder has something to spend bits on.
std::vector<std::uint8_t> gradientFrame(int w, int h, int stride, int i) {
    // Stride is in bytes and may exceed w * 4; the padding then stays zero. The frame index shifts
    // the three colour channels by different amounts, so successive frames differ, and alpha is
    // always 255.
    std::vector<std::uint8_t> bgra(size_t(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto* p = &bgra[size_t(y) * stride + size_t(x) * 4];
            p[0] = std::uint8_t((x * 4 + i * 3) & 255);
            p[1] = std::uint8_t((y * 7 + i) & 255);
            p[2] = std::uint8_t((x + y + i * 5) & 255);
            p[3] = 255;
        }
    }
    return bgra;
}

// 440 Hz at a quarter of full scale, stereo, interleaved.
std::vector<std::int16_t> tone(std::int64_t first, std::int64_t frames) {
    // The phase comes from the absolute sample position, so chunks made separately join without a
    // click: tone(4096, n) goes on exactly where tone(0, 4096) ended. The right channel is the
    // left one inverted.
    std::vector<std::int16_t> pcm(size_t(frames) * 2);
    for (std::int64_t k = 0; k < frames; ++k) {
        const double t = double(first + k) / 44100.0;
        const auto v = std::int16_t(std::lround(8192 * std::sin(2 * M_PI * 440 * t)));
        pcm[size_t(k) * 2] = v;
        pcm[size_t(k) * 2 + 1] = std::int16_t(-v);
    }
    return pcm;
}

// Video on this thread, audio on another, as the exporters do; the first error is rethrown after
// both have stopped.
void writeClip(MP4Writer& writer, int frames, std::int64_t samples, int stride = 64 * 4) {
    // An exception that leaves a thread's function ends the process, so each side stores its own.
    // Both loops also poll hasFailed(), which lets one side stop soon after the other has broken
    // the writer.
    std::exception_ptr audioError;
    std::thread audio([&] {
        try {
            for (std::int64_t s = 0; s < samples && !writer.hasFailed(); s += 4096) {
                // The last chunk is cut to what remains: 110250 samples make 26 chunks of 4096 and
                // one of 3754.
                const auto n = std::min<std::int64_t>(4096, samples - s);
                auto pcm = tone(s, n);
                writer.appendAudioSamples(s, pcm.data(), n);
            }
        } catch (...) {
            audioError = std::current_exception();
        }
    });
    std::exception_ptr videoError;
    try {
        for (int i = 0; i < frames && !writer.hasFailed(); ++i) {
            auto frame = gradientFrame(64, 36, stride, i);
            writer.appendVideoFrame(i, frame.data(), stride);
        }
    } catch (...) {
        videoError = std::current_exception();
    }
    // The join must come before any rethrow, because destroying a thread that is still joinable
    // terminates the process. It also makes audioError readable here without a lock. If both sides
    // failed, the video error is the one reported.
    audio.join();
    if (videoError) std::rethrow_exception(videoError);
    if (audioError) std::rethrow_exception(audioError);
}

// Both tracks last exactly 2.5 s: 75 frames at 30 fps and 110250 samples at 44100 Hz. That lets
// the durations be checked with very small tolerances.
TEST_F(MP4WriterTest, WritesH264AndAacWithExactTimes) {
    const auto out = dir / "clip.mp4";
    MP4Writer writer(out, smallClip(true));
    writeClip(writer, 75, 110250);
    const auto bytes = writer.finish();

    ASSERT_TRUE(fs::exists(out));
    // Checks that the size finish() returns is that of the file in place, and that the clip is the
    // sole entry left in the folder.
    EXPECT_EQ(bytes, std::int64_t(fs::file_size(out)));
    EXPECT_EQ(listing(), std::vector<fs::path>{"clip.mp4"});

    auto probed = media_test::probe(out, /*decodeAudio=*/true);
    ASSERT_EQ(probed.error, "");
    EXPECT_TRUE(probed.moovBeforeMdat) << "faststart";
    ASSERT_EQ(probed.streams.size(), 2u);
    const auto* video = probed.find("h264");
    const auto* audio = probed.find("aac");
    ASSERT_TRUE(video && audio);

    EXPECT_EQ(video->width, 64);
    EXPECT_EQ(video->height, 36);
    EXPECT_EQ(video->pixelFormat, "yuv420p");
    EXPECT_EQ(video->colorSpace, "bt709");
    EXPECT_EQ(video->colorPrimaries, "bt709");
    EXPECT_EQ(video->colorTransfer, "bt709");
    EXPECT_EQ(video->colorRange, "tv");
    ASSERT_EQ(video->ptsSec.size(), 75u);
    // Packets are listed in decode order, so the times are sorted before frame i is compared with
    // i / 30.
    auto pts = video->ptsSec;
    std::sort(pts.begin(), pts.end());
    for (int i = 0; i < 75; ++i) EXPECT_DOUBLE_EQ(pts[i], i / 30.0) << "frame " << i;
    EXPECT_NEAR(video->durationSec, 2.5, 1e-9);
    EXPECT_TRUE(video->keyFrame.front());

    EXPECT_EQ(audio->sampleRate, 44100);
    EXPECT_EQ(audio->channels, 2);
    EXPECT_NEAR(audio->durationSec, 2.5, 1e-6);
    // Level of the decoded tone: 8192 / 32768 peak, RMS 0.25 / sqrt(2).
    ASSERT_GT(audio->decodedLeft.size(), 100000u);
    // The window starts at sample 20000, well past the encoder's priming and the start of the
    // tone. Its 80000 samples span about 798 periods of 440 Hz, so a partial period at the edge
    // hardly moves the RMS from the expected 0.177.
    double sum = 0;
    for (size_t k = 20000; k < 100000; ++k)
        sum += double(audio->decodedLeft[k]) * audio->decodedLeft[k];
    EXPECT_NEAR(std::sqrt(sum / 80000), 0.25 / std::sqrt(2.0), 0.01);
}

// The key frame interval is given in frames, so setting it to fps should mean one second at either
// rate. The clip runs three seconds to hold several key frames.
TEST_F(MP4WriterTest, VideoOnlyWithKeyFrameEverySecondAtAnyRate) {
    for (int fps : {24, 60}) {
        const auto out = dir / ("video" + std::to_string(fps) + ".mp4");
        auto settings = smallClip(false);
        settings.fps = fps;
        settings.keyFrameIntervalFrames = fps;
        settings.averageBitRateBps = 6'500'000;
        MP4Writer writer(out, settings);
        const int frames = fps * 3;
        for (int i = 0; i < frames; ++i) {
            auto frame = gradientFrame(64, 36, 64 * 4, i);
            writer.appendVideoFrame(i, frame.data(), 64 * 4);
        }
        writer.finish();

        auto probed = media_test::probe(out);
        ASSERT_EQ(probed.streams.size(), 1u) << fps;
        const auto& video = probed.streams[0];
        ASSERT_EQ(video.ptsSec.size(), size_t(frames));
        std::vector<double> keyTimes;
        for (size_t k = 0; k < video.ptsSec.size(); ++k) {
            if (video.keyFrame[k]) keyTimes.push_back(video.ptsSec[k]);
        }
        std::sort(keyTimes.begin(), keyTimes.end());
        ASSERT_FALSE(keyTimes.empty());
        EXPECT_EQ(keyTimes.front(), 0.0);
        // The gap between key frames has an upper limit only, as an encoder may insert one early.
        // The small margin allows for rounding in the times.
        for (size_t k = 1; k < keyTimes.size(); ++k) {
            EXPECT_LE(keyTimes[k] - keyTimes[k - 1], 1.0 + 1e-9) << fps << " fps";
        }
        EXPECT_GE(keyTimes.size(), 3u);
        auto pts = video.ptsSec;
        std::sort(pts.begin(), pts.end());
        for (int i = 0; i < frames; ++i) EXPECT_NEAR(pts[i], double(i) / fps, 1e-9);
    }
}

// Rows with padding, and a solid colour that tells BT.709 (Y 63 for pure red) from BT.601 (Y 81).
TEST_F(MP4WriterTest, ConvertsPaddedBgraRowsWithBt709) {
    const auto out = dir / "red.mp4";
    MP4Writer writer(out, smallClip(false));
    // Each row is 288 bytes, 256 of pixels and 32 of padding. A converter that took rows as packed
    // would slide the 0x55 bytes into the picture as grey.
    const int stride = 64 * 4 + 32;
    std::vector<std::uint8_t> red(size_t(stride) * 36, 0x55);  // padding bytes must not show
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            auto* p = &red[size_t(y) * stride + size_t(x) * 4];
            // Byte order is blue, green, red, alpha, so this is opaque pure red.
            p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
        }
    }
    for (int i = 0; i < 10; ++i) writer.appendVideoFrame(i, red.data(), stride);
    writer.finish();

    auto picture = media_test::decodeVideoFrame(out, 5);
    ASSERT_EQ(picture.width, 64);
    ASSERT_FALSE(picture.y.empty());
    // Samples the middle of the picture. Luma is 64 wide, so row 18 and column 32 are read; the
    // chroma planes are 32 by 18 at 4:2:0, so the same place is row 9 and column 16.
    EXPECT_NEAR(picture.y[36 / 2 * 64 + 32], 63, 2);
    EXPECT_NEAR(picture.u[(36 / 4) * 32 + 16], 102, 2);
    EXPECT_NEAR(picture.v[(36 / 4) * 32 + 16], 240, 2);
    // The first and the last pixel would be the ones to show an offset at the start of the buffer
    // or padding bleeding in at the right edge.
    EXPECT_NEAR(picture.y[0], 63, 3);
    EXPECT_NEAR(picture.y[35 * 64 + 63], 63, 3);
}

// A skipped video frame leaves a gap; an audio gap becomes silence; neither shifts later times.
TEST_F(MP4WriterTest, GapsKeepLaterPresentationTimes) {
    const auto out = dir / "gaps.mp4";
    MP4Writer writer(out, smallClip(true));
    // Frame 3 is left out, so nine frames are written and the fourth one in the sorted times must
    // be at 4 / 30, not 3 / 30.
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9}) {
        auto frame = gradientFrame(64, 36, 256, i);
        writer.appendVideoFrame(i, frame.data(), 256);
    }
    auto pcm = tone(0, 4096);
    writer.appendAudioSamples(0, pcm.data(), 4096);
    // The second chunk starts at sample 8192 while the first ended at 4096, which leaves a hole of
    // 4096 samples. The track must still run to 12288 samples, about 0.279 s.
    pcm = tone(8192, 4096);
    writer.appendAudioSamples(8192, pcm.data(), 4096);
    writer.finish();

    auto probed = media_test::probe(out, true);
    auto pts = probed.find("h264")->ptsSec;
    std::sort(pts.begin(), pts.end());
    ASSERT_EQ(pts.size(), 9u);
    EXPECT_DOUBLE_EQ(pts[3], 4 / 30.0);
    EXPECT_DOUBLE_EQ(pts[8], 9 / 30.0);
    const auto* audio = probed.find("aac");
    // FFmpeg's AAC encoder trims a few samples off the last packet when the length is a whole
    // number of its 1024-sample frames.
    EXPECT_NEAR(audio->durationSec, 12288 / 44100.0, 1e-3);
    // The gap (decoded, after 1024 samples of priming) is quiet, the tone around it is not.
    auto rms = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t k = from; k < to; ++k)
            sum += double(audio->decodedLeft[k]) * audio->decodedLeft[k];
        return std::sqrt(sum / double(to - from));
    };
    // Positions in the decoded sound are shifted by the priming. Past that shift the tone fills 0
    // to 4096 and 8192 to 12288, and each window stays at least 800 samples inside its part, so
    // that the codec's smearing at the edges does not count. The tone's RMS is about 0.177, well
    // above the 0.1 asked for.
    const size_t priming = 1024;
    EXPECT_GT(rms(priming + 1000, priming + 3000), 0.1);
    EXPECT_LT(rms(priming + 5000, priming + 7000), 0.01);
    EXPECT_GT(rms(priming + 9000, priming + 11000), 0.1);
}

// Covers both ends of a writer's life over an existing file: destroyed without finish(), then
// finished. The old file is 12 bytes long, so its size alone tells whether it was touched.
TEST_F(MP4WriterTest, ReplacesAnExistingFileOnlyOnSuccess) {
    const auto out = dir / "clip.mp4";
    { std::ofstream(out) << "old contents"; }
    {
        MP4Writer writer(out, smallClip(true));
        auto frame = gradientFrame(64, 36, 256, 0);
        writer.appendVideoFrame(0, frame.data(), 256);
        // Shows that a staged file existed while the writer was alive, so the listing after the
        // block proves that it was cleaned up and not merely that it was never made.
        ASSERT_NE(writer.stagedFile(), nullptr);
        // Destroyed unfinished: the old file stays, the temporary goes.
    }
    EXPECT_EQ(fs::file_size(out), 12u);
    EXPECT_EQ(listing(), std::vector<fs::path>{"clip.mp4"});

    MP4Writer writer(out, smallClip(true));
    writeClip(writer, 30, 44100);
    writer.finish();
    EXPECT_GT(fs::file_size(out), 1000u);
    EXPECT_EQ(media_test::probe(out).streams.size(), 2u);
    EXPECT_EQ(listing(), std::vector<fs::path>{"clip.mp4"});
}

// The first half gives the constructor settings it must refuse, and the second half uses a valid
// writer in the wrong order. In both, nothing may be left in the folder.
TEST_F(MP4WriterTest, InvalidUseThrowsClearErrors) {
    struct Case {
        const char* what;
        MP4WriterSettings settings;
        const char* message;
    };
    auto odd = smallClip(false);
    odd.width = 63;
    auto noFps = smallClip(false);
    noFps.fps = 0;
    auto badPreset = smallClip(false);
    badPreset.x264Preset = "warpspeed";
    auto badAudio = smallClip(true);
    badAudio.audio->channels = 7;
    // Starts from the copy that already has width 63, so the odd width is what gets refused under
    // ProRes as well, with that format's own message.
    auto oddProRes = odd;
    oddProRes.mediaFormat = quorvex::media::MediaFormat::movProRes4444Pcm;
    auto sevenChannelOpus = badAudio;
    sevenChannelOpus.mediaFormat = quorvex::media::MediaFormat::webmVp9Opus;
    const Case cases[] = {
        {"odd width", odd, "must be even"},
        {"zero fps", noFps, "fps"},
        {"unknown preset", badPreset, "warpspeed"},
        {"seven channels", badAudio, "channels"},
        {"odd ProRes width", oddProRes, "at least 2x2 for ProRes 4444"},
        {"seven Opus channels", sevenChannelOpus, "channels"},
    };
    for (const auto& c : cases) {
        // The failure line is reached only if the constructor accepts the settings. An exception
        // of another type is not caught here, so it fails the test too.
        try {
            MP4Writer writer(dir / "x.mp4", c.settings);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const MP4WriterError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
        EXPECT_TRUE(listing().empty()) << c.what;
    }

    // Starting at frame 3 is allowed, but giving the same index twice is not. After that error the
    // writer stays failed: frame 4, which would have been in order, is refused, and so are audio
    // and finish().
    MP4Writer writer(dir / "order.mp4", smallClip(false));
    auto frame = gradientFrame(64, 36, 256, 0);
    writer.appendVideoFrame(3, frame.data(), 256);
    EXPECT_THROW(writer.appendVideoFrame(3, frame.data(), 256), MP4WriterError);
    EXPECT_TRUE(writer.hasFailed());
    EXPECT_THROW(writer.appendVideoFrame(4, frame.data(), 256), MP4WriterError);
    std::int16_t pcm[2] = {};
    EXPECT_THROW(writer.appendAudioSamples(0, pcm, 1), MP4WriterError);
    EXPECT_THROW(writer.finish(), MP4WriterError);
    // The failed writer is still in scope here, so the folder must be free of visible leftovers
    // even before its destructor runs.
    EXPECT_TRUE(listing().empty());
}

// The message must carry both the full destination path and the system's cause, so that a user can
// tell which folder is missing.
TEST_F(MP4WriterTest, MissingFolderIsReportedWithItsPath) {
    const auto out = dir / "absent" / "clip.mp4";
    try {
        MP4Writer writer(out, smallClip(true));
        FAIL() << "no error";
    } catch (const MP4WriterError& error) {
        EXPECT_NE(std::string(error.what()).find(out.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos)
            << error.what();
    }
}

// Root bypasses permission bits, so as root the folder is a read-only mount instead.
TEST_F(MP4WriterTest, ReadOnlyFolderIsRefused) {
    fs::path folder = dir;
    // Held outside the branch so that the mount lasts through the checks below, and optional
    // because it is needed only when running as root.
    std::optional<ScratchMount> readOnly;
    if (geteuid() == 0) {
        readOnly.emplace(dir / "ro", MS_RDONLY, "size=64k");
        if (!readOnly->mounted)
            GTEST_SKIP() << "running as root and cannot mount a read-only tmpfs";
        folder = readOnly->point;
    } else {
        // Read and execute without write: the folder can still be listed and entered, but no entry
        // can be created in it.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    try {
        MP4Writer writer(folder / "clip.mp4", smallClip(true));
        ADD_FAILURE() << "a read-only folder was accepted";
    } catch (const MP4WriterError& error) {
        EXPECT_NE(std::string(error.what()).find((folder / "clip.mp4").string()), std::string::npos)
            << error.what();
    }
    // Write permission has to come back before TearDown, which could not remove the folder's
    // contents without it.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder));
}

// A full disk surfaces as an error, and the partial file is gone.
TEST_F(MP4WriterTest, FullDiskThrowsAndLeavesNothing) {
    // The clip is 10 s long, 300 frames at 30 fps and 441000 samples, with a target of 20 Mbit/s,
    // while the mount holds 64 KiB. The error may surface while appending or in finish(), so both
    // are inside the try.
    ScratchMount tiny(dir / "tiny", 0, "size=64k");
    if (!tiny.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    bool threw = false;
    try {
        auto settings = smallClip(true);
        settings.averageBitRateBps = 20'000'000;
        MP4Writer writer(tiny.point / "clip.mp4", settings);
        writeClip(writer, 300, 441000);
        writer.finish();
    } catch (const MP4WriterError& error) {
        threw = true;
        EXPECT_NE(std::string(error.what()).find("No space left"), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(threw);
    // By now the writer has been destroyed as the exception left the try block, so this checks
    // what remains after its cleanup.
    EXPECT_TRUE(fs::is_empty(tiny.point));
}

}  // namespace

namespace {

// A track that receives nothing (every frame failed to render, or no audio came) still gives a
// file that opens, rather than an error or a crash.
TEST_F(MP4WriterTest, EmptyTracksStillMakeAFile) {
    {
        // Audio is configured but no samples are ever appended. finish() must still succeed, and
        // all five video frames must be in the file.
        MP4Writer writer(dir / "no-audio.mp4", smallClip(true));
        auto frame = gradientFrame(64, 36, 256, 0);
        for (int i = 0; i < 5; ++i) writer.appendVideoFrame(i, frame.data(), 256);
        EXPECT_GT(writer.finish(), 0);
    }
    auto probed = media_test::probe(dir / "no-audio.mp4");
    EXPECT_EQ(probed.error, "");
    ASSERT_TRUE(probed.find("h264"));
    EXPECT_EQ(probed.find("h264")->ptsSec.size(), 5u);

    {
        // The reverse case: no video frame arrives, so the audio has to reach the file without
        // waiting for one. What becomes of the empty video track is left unchecked.
        MP4Writer writer(dir / "no-video.mp4", smallClip(true));
        auto pcm = tone(0, 4096);
        writer.appendAudioSamples(0, pcm.data(), 4096);
        EXPECT_GT(writer.finish(), 0);
    }
    probed = media_test::probe(dir / "no-video.mp4");
    EXPECT_EQ(probed.error, "");
    ASSERT_TRUE(probed.find("aac"));
    EXPECT_FALSE(probed.find("aac")->ptsSec.empty());
}

}  // namespace

// The alpha forms, each with its soundtrack: what a compositing editor reads back.
struct AlphaForm {
    const char* name;
    quorvex::media::MediaFormat format;
    const char* extension;
    const char* videoCodec;
    // As the stream's decoder reports it: FFmpeg's ProRes decoder gives 4444 at 12 bits, whatever
    // was coded; the WebM's VP9 stream is described without its alpha, which rides beside it.
    const char* codedPixelFormat;
    const char* decodedPixelFormat;  // as decoded by the probe, alpha included
    const char* audioCodec;
    int audioRateHz;
    // Largest difference allowed per alpha sample, on the 0 to 255 scale after the probe has
    // reduced deeper samples to 8 bits.
    int alphaTolerance;  // ProRes keeps alpha exactly; VP9 codes it lossily
};

// Adds the format parameter to the same fixture, so these tests also get the scratch folder and
// its listing.
class AlphaFormTest : public MP4WriterTest, public ::testing::WithParamInterface<AlphaForm> {};

// Four 16-pixel columns: transparent, opaque red 200, the same red at half alpha (premultiplied:
// 100 at alpha 128, straight 199), transparent.
std::vector<std::uint8_t> alphaColumns(int w, int h) {
    std::vector<std::uint8_t> bgra(size_t(w) * h * 4, 0);
    for (int y = 0; y < h; ++y) {
        // Only columns 16 to 47 are written. The zeros on both sides stand for fully transparent
        // black, which is valid premultiplied data.
        for (int x = 16; x < 48; ++x) {
            auto* p = &bgra[(size_t(y) * w + x) * 4];
            p[2] = x < 32 ? 200 : 100;
            p[3] = x < 32 ? 255 : 128;
        }
    }
    return bgra;
}

// Sends the same premultiplied columns and one second of tone through each format, then checks the
// stream descriptions, the amount of sound and the decoded pixels in turn.
TEST_P(AlphaFormTest, CarriesAlphaCodecAndSoundtrack) {
    const AlphaForm& form = GetParam();
    const auto out = dir / (std::string("alpha.") + form.extension);
    auto settings = smallClip(true);
    settings.width = 64;
    settings.height = 48;
    settings.mediaFormat = form.format;
    settings.frameAlpha = quorvex::media::FrameAlpha::premultiplied;
    MP4Writer writer(out, settings);
    const auto frame = alphaColumns(64, 48);
    // Audio comes from a second thread while this one appends video, and it must be joined before
    // finish() so that no append is still running when the file is closed.
    std::thread audio([&] {
        for (std::int64_t s = 0; s < 44100; s += 4096) {
            const auto n = std::min<std::int64_t>(4096, 44100 - s);
            const auto pcm = tone(s, n);
            writer.appendAudioSamples(s, pcm.data(), n);
        }
    });
    for (int i = 0; i < 30; ++i) writer.appendVideoFrame(i, frame.data(), 64 * 4);
    audio.join();
    const auto bytes = writer.finish();
    EXPECT_EQ(bytes, std::int64_t(fs::file_size(out)));
    EXPECT_EQ(listing(), std::vector<fs::path>{out.filename()});

    const auto probed = media_test::probe(out, /*decodeAudio=*/true);
    ASSERT_EQ(probed.error, "");
    ASSERT_EQ(probed.streams.size(), 2u);
    const auto* video = probed.find(form.videoCodec);
    const auto* sound = probed.find(form.audioCodec);
    ASSERT_TRUE(video && sound);
    EXPECT_EQ(video->pixelFormat, form.codedPixelFormat);
    EXPECT_EQ(video->colorSpace, "bt709");
    // The two containers announce alpha differently: WebM through a tag on the stream, ProRes
    // through its codec tag and profile.
    if (form.format == quorvex::media::MediaFormat::webmVp9Opus) {
        EXPECT_EQ(video->alphaMode, "1");
    } else {
        EXPECT_EQ(video->codecTag, "ap4h");  // ProRes 4444
        EXPECT_EQ(video->profile, 4);
    }
    EXPECT_EQ(video->ptsSec.size(), 30u);
    EXPECT_EQ(sound->sampleRate, form.audioRateHz);
    EXPECT_EQ(sound->channels, 2);
    // One second of sound; Opus adds at most its priming and one padded frame.
    EXPECT_GE(sound->decodedAudioFrames, form.audioRateHz - 1);
    // For Opus at 48000 Hz the limit is 49272 samples, where 960 is one 20 ms frame. PCM is held
    // to the same formula, though it has no priming or padding of its own.
    EXPECT_LE(sound->decodedAudioFrames, form.audioRateHz + 960 + 312);
    ASSERT_GT(sound->decodedLeft.size(), size_t(form.audioRateHz / 2)) << "decodable soundtrack";

    const auto picture = media_test::decodeVideoFrame(out, 0);
    EXPECT_EQ(picture.pixelFormat, form.decodedPixelFormat);
    ASSERT_EQ(picture.alpha.size(), size_t(64 * 48));
    // Indexes a plane that is 64 samples wide, so it suits luma and alpha. Chroma planes may be
    // narrower, depending on the format.
    const auto at = [&](const std::vector<std::uint8_t>& plane, int x, int y) {
        return int(plane[size_t(y) * 64 + x]);
    };
    // All four corners lie in the outer, transparent columns.
    for (auto [x, y] : {std::pair{2, 2}, {61, 2}, {2, 45}, {61, 45}})
        EXPECT_NEAR(at(picture.alpha, x, y), 0, form.alphaTolerance) << x << "," << y;
    // Columns 24 and 40 are the centres of the opaque and the half-transparent bands, 8 pixels
    // from the nearest edge, which keeps compression ringing away from the samples.
    EXPECT_NEAR(at(picture.alpha, 24, 24), 255, form.alphaTolerance);
    EXPECT_NEAR(at(picture.alpha, 40, 24), 128, form.alphaTolerance);
    // Stored straight: the half-transparent red has the opaque red's luma, not half of it.
    EXPECT_NEAR(at(picture.y, 40, 24), at(picture.y, 24, 24), 3);
    // Keeps the comparison above from passing on two equally dark values. In limited-range BT.709,
    // red 200 comes to about Y 53 (16 + 219 * 0.2126 * 200 / 255), while red 100 would come to
    // about 34 and fail here.
    EXPECT_GT(at(picture.y, 24, 24), 40);
}

// Runs the suite once per format. The lambda turns the name field into the test's suffix, so names
// must be unique and made of letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Forms, AlphaFormTest,
    ::testing::Values(AlphaForm{"ProRes4444", quorvex::media::MediaFormat::movProRes4444Pcm, "mov",
                                "prores", "yuva444p12le", "yuva444p12le", "pcm_s16le", 44100, 1},
                      AlphaForm{"Vp9Alpha", quorvex::media::MediaFormat::webmVp9Opus, "webm", "vp9",
                                "yuv420p", "yuva420p", "opus", 48000, 8}),
    [](const auto& info) { return std::string(info.param.name); });
