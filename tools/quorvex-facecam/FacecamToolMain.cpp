// quorvex-facecam: the creator facecam from the command line.
//   quorvex-facecam self-test OUT.png
//   quorvex-facecam run [--device /dev/videoN | --input VIDEO] [--mode cutout|blur|full]
//                       [--no-mirror] [--frames N] --out DIR
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <vector>

#include "creator/CaptureThread.h"
#include "creator/KytCreatorCameraFeedV1045.h"
#include "creator/KytCreatorFacecamSelfTestV1045.h"
#include "juice/DomainError.h"

namespace fs = std::filesystem;
using quorvex::creator::BgraFrame;

namespace {

constexpr const char* kUsage =
    "usage: quorvex-facecam self-test OUT.png\n"
    "       quorvex-facecam run [--device /dev/videoN | --input VIDEO] [--mode cutout|blur|full]\n"
    "                           [--no-mirror] [--frames N] --out DIR\n";

// Exit code 2 marks a wrong command line; failures after parsing return 1, so scripts can tell
// them apart.
int usage(const std::string& problem) {
    std::cerr << "quorvex-facecam: " << problem << "\n" << kUsage;
    return 2;
}

// Renders the proof picture to the given path and prints the receipt as JSON on stdout. Either
// kind of exception ends up at the shared return 1 with its reason on stderr, which keeps stdout
// for the JSON alone.
int selfTest(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return usage("self-test takes one output file");
    }
    try {
        const KytCreatorFacecamSelfTestReceiptV1045 receipt =
            KytCreatorFacecamSelfTestV1045::runSelfTestAndRenderProof(args[0]);
        // ordered_json keeps the keys in the order they are inserted; the command-line test
        // compares that order.
        nlohmann::ordered_json json = receipt;
        std::cout << json.dump(2) << "\n";
        return 0;
    } catch (const quorvex::DomainError& e) {
        std::cerr << "quorvex-facecam: self-test failed (" << e.domain() << " " << e.code()
                  << ")\n";
    } catch (const std::exception& e) {
        std::cerr << "quorvex-facecam: self-test failed: " << e.what() << "\n";
    }
    return 1;
}

struct RunOptions {
    std::optional<std::string> device;
    std::optional<std::string> input;
    KytFacecamBackgroundModeV1045 mode = KytFacecamBackgroundModeV1045::cutoutNoBackground;
    bool mirrored = true;
    int frames = 30;
    // Empty means not given, so an explicit empty --out is refused by parseRun as well.
    std::string out;
};

// Returns the options, or nothing with the reason in problem, which run() prints above the usage
// text. A repeated option overwrites the earlier value.
std::optional<RunOptions> parseRun(const std::vector<std::string>& args, std::string& problem) {
    RunOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Consumes the next argument by advancing i, so the loop does not read the value as an
        // option. arg still refers to the option's own element afterwards, which the comparisons
        // below depend on.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                problem = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (arg == "--device" || arg == "--input" || arg == "--mode" || arg == "--frames" ||
            arg == "--out") {
            const auto v = value();
            if (!v) {
                return std::nullopt;
            }
            if (arg == "--device") {
                options.device = *v;
            } else if (arg == "--input") {
                options.input = *v;
            } else if (arg == "--out") {
                options.out = *v;
            } else if (arg == "--mode") {
                if (*v == "cutout") {
                    options.mode = KytFacecamBackgroundModeV1045::cutoutNoBackground;
                } else if (*v == "blur") {
                    options.mode = KytFacecamBackgroundModeV1045::studioBlur;
                } else if (*v == "full") {
                    options.mode = KytFacecamBackgroundModeV1045::fullCamera;
                } else {
                    problem = "--mode must be cutout, blur or full, not \"" + *v + "\"";
                    return std::nullopt;
                }
            } else {
                std::size_t used = 0;
                int n = 0;
                try {
                    // stoi stops at the first character that is not part of the number and throws
                    // when there is none or the number does not fit an int. For "30x" used is 2
                    // but the size is 3, so the check below refuses it. For an empty value both
                    // are 0, and n, still 0, fails the range test instead.
                    n = std::stoi(*v, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                if (used != v->size() || n < 1 || n > 100000) {
                    problem = "--frames must be a whole number from 1 to 100000";
                    return std::nullopt;
                }
                options.frames = n;
            }
        } else if (arg == "--no-mirror") {
            options.mirrored = false;
        } else {
            problem = "unknown option " + arg;
            return std::nullopt;
        }
    }
    // Checked after the loop, so the order in which the options were given does not matter.
    if (options.device && options.input) {
        problem = "--device and --input exclude each other";
        return std::nullopt;
    }
    if (options.out.empty()) {
        problem = "--out DIR is required";
        return std::nullopt;
    }
    return options;
}

// PNG keeps straight alpha; the feed's frames are premultiplied.
cv::Mat straightAlpha(const BgraFrame& frame) {
    cv::Mat out(frame.height, frame.width, CV_8UC4);
    for (int y = 0; y < frame.height; ++y) {
        // The row pointer is fetched anew for each line, so neither image has to store its rows
        // back to back.
        const std::uint8_t* src = frame.row(y);
        std::uint8_t* dst = out.ptr<std::uint8_t>(y);
        for (int x = 0; x < frame.width; ++x, src += 4, dst += 4) {
            const int a = src[3];
            for (int c = 0; c < 3; ++c) {
                // Divides the colour by alpha, with a / 2 added to round to nearest: colour 64 at
                // alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero and has
                // no colour to recover. A colour above its alpha would pass 255, so it is capped
                // before the cast can wrap it.
                dst[c] = a == 0
                             ? 0
                             : static_cast<std::uint8_t>(std::min(255, (src[c] * 255 + a / 2) / a));
            }
            dst[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

// Sets up a source and a segmenter, collects frames in memory through the feed's callback, stops
// the feed, and only then writes the PNG files and their JSON lines.
int run(const std::vector<std::string>& args) {
    std::string problem;
    const std::optional<RunOptions> options = parseRun(args, problem);
    if (!options) {
        return usage(problem);
    }
    std::error_code error;
    fs::create_directories(options->out, error);
    // With the error code nothing is thrown, and a directory that already exists is no error. The
    // second test covers a path that exists but is something else.
    if (error || !fs::is_directory(options->out)) {
        std::cerr << "quorvex-facecam: cannot create " << options->out << "\n";
        return 1;
    }
    std::unique_ptr<quorvex::creator::FrameSource> source;
    if (options->input) {
        // Pictures keep their proportions, fitted inside the camera's 640x480.
        source = quorvex::creator::makeFileFrameSource(*options->input, {.keepProportions = true});
        // A file that cannot be read is the user's mistake, not a missing camera.
        if (source->open() != quorvex::creator::FrameSourceOpenResult::opened) {
            std::cerr << "quorvex-facecam: cannot read " << *options->input
                      << " as a video or picture\n";
            return 1;
        }
    } else {
        source = quorvex::creator::makeV4l2FrameSource(options->device);
    }
    std::unique_ptr<quorvex::creator::PersonSegmenter> segmenter;
    // The full camera picture needs no person mask, so no segmenter is made for it. In the other
    // modes a missing segmenter only warns, and the run goes on with a null one.
    if (options->mode != KytFacecamBackgroundModeV1045::fullCamera) {
        std::string why;
        segmenter = quorvex::creator::makeDefaultSelfieSegmenter(&why);
        if (!segmenter) {
            std::cerr << "quorvex-facecam: no segmentation (" << why
                      << "); frames are delivered unsegmented\n";
        }
    }
    KytCreatorCameraFeedV1045 feed(std::move(source), std::move(segmenter));
    feed.updateSettings(options->mode, options->mirrored);

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BgraFrame> frames;
    std::vector<double> latencyMs;
    feed.setOnFrameReady([&](const BgraFrame& frame) {
        // Measured before taking the lock, so time spent waiting for the mutex is not counted as
        // latency.
        const double ms =
            static_cast<double>(quorvex::creator::CaptureThread::nowNs() - frame.captureTimeNs) /
            1e6;
        std::lock_guard guard(mutex);
        // Frames beyond the requested number are ignored, and both vectors grow together under the
        // lock, so index i means the same frame in each.
        if (static_cast<int>(frames.size()) < options->frames) {
            frames.push_back(frame);  // written after the run, so writing drops no frames
            latencyMs.push_back(ms);
            changed.notify_all();
        }
    });
    std::promise<std::pair<bool, std::string>> started;
    // Turns the start callback into a blocking wait. The promise can be set only once, so the
    // callback must run exactly once.
    feed.start([&](bool ok, std::string message) { started.set_value({ok, std::move(message)}); });
    const auto [ok, message] = started.get_future().get();
    if (!ok) {
        std::cout << message << "\n";
        return 1;
    }
    {
        std::unique_lock guard(mutex);
        // A file that ends before N frames ends the run after a quiet second.
        std::size_t seen = 0;
        // The time limit applies to each new frame, not to the whole run: 1 second for a file, 10
        // for a camera. The predicate compares with seen, so a frame that arrived before the wait
        // began still counts. On a timeout the loop ends with the frames collected so far.
        while (static_cast<int>(frames.size()) < options->frames) {
            if (!changed.wait_for(guard, std::chrono::seconds(options->input ? 1 : 10),
                                  [&] { return frames.size() > seen; })) {
                break;
            }
            seen = frames.size();
        }
    }
    feed.stop();
    std::promise<void> stopped;
    // Blocks until the worker has run this task, handed over after stop(), before the collected
    // frames are read.
    feed.runOnWorker([&] { stopped.set_value(); });
    stopped.get_future().wait();

    std::lock_guard guard(mutex);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        char name[32];
        // At most 100000 frames are allowed, so the last index is 99999; five digits hold it and
        // the names sort in frame order.
        std::snprintf(name, sizeof name, "frame_%05zu.png", i);
        const fs::path path = fs::path(options->out) / name;
        if (!cv::imwrite(path.string(), straightAlpha(frames[i]))) {
            std::cerr << "quorvex-facecam: cannot write " << path << "\n";
            return 1;
        }
        // One compact object per line, so a reader can parse the output line by line.
        nlohmann::ordered_json line;
        line["frame"] = i;
        line["file"] = path.string();
        line["captureToCallbackMs"] = latencyMs[i];
        std::cout << line.dump() << "\n";
    }
    // Fewer frames than asked for still count as success; none at all is a failure.
    return frames.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usage("a command is required");
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "self-test") {
        return selfTest(rest);
    }
    if (args[0] == "run") {
        return run(rest);
    }
    return usage("unknown command " + args[0]);
}
