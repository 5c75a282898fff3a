// vistrel-kit: the studio's launch-kit export and offscreen stills from the command line.

#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "engine/VistrelMetalEngine.h"
#include "engine/gl/VistrelGpuDevice.h"
#include "export/VistrelEngineExport.h"
#include "export/VistrelLaunchKitExport.h"
#include "export/VistrelPNGWriter.h"
#include "tools/VistrelKitOptions.h"

// Mesa's software rasterizer is not built with the thread sanitizer, so its own locking is
// invisible to it; races reported inside the driver are not ours. (Read only by sanitizer builds.)
// FFmpeg's decoder threads, likewise, hand buffers over with atomics of their own.
extern "C" const char* __tsan_default_suppressions() {
    return "race:swrast_dri.so\nrace:libavutil.so*\nrace:libavcodec.so*\n"
           "called_from_lib:libavcodec.so*\n";
}

namespace {

namespace fs = std::filesystem;
using namespace vistrel;

constexpr int kExitFailure = 1;
// Kept apart from the general failure code so a script can tell a mistyped command from a failed
// render; the help text promises both values.
constexpr int kExitUsage = 2;

// Returns the exit code so that callers can report and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "vistrel-kit: " << message << "\n";
    return kExitFailure;
}

std::string describe(const fs::filesystem_error& error) {
    if (error.path1().empty())
        return "cannot create or write the output: " + error.code().message();
    return "cannot create or write " + error.path1().string() + ": " + error.code().message();
}

// The largest frame the GPU can render, asked of the engine's device before anything is
// allocated: the smallest of its texture, renderbuffer, viewport and framebuffer limits.
struct FrameLimit {
    int width = 0, height = 0;
};

std::optional<FrameLimit> gpuFrameLimit(VistrelMetalEngine& engine) {
    auto context = engine.device() ? engine.device()->makeContext() : nullptr;
    if (!context) return std::nullopt;
    VistrelCurrentContext current(*context);
    if (!current) return std::nullopt;
    GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0}, framebufferWidth = 0,
          framebufferHeight = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_WIDTH, &framebufferWidth);
    glGetIntegerv(GL_MAX_FRAMEBUFFER_HEIGHT, &framebufferHeight);
    return FrameLimit{std::min({texture, renderbuffer, viewport[0], framebufferWidth}),
                      std::min({texture, renderbuffer, viewport[1], framebufferHeight})};
}

std::string frameSize(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Empty when the GPU can hold a frame of that size, else the line that says why not.
std::string gpuSizeProblem(VistrelMetalEngine& engine, std::int64_t width, std::int64_t height) {
    const auto limit = gpuFrameLimit(engine);
    if (!limit) return {};  // unknown: the render itself will tell
    if (width <= limit->width && height <= limit->height) return {};
    return "cannot render a " + frameSize(width, height) + " frame: this GPU's limit is " +
           frameSize(limit->width, limit->height) + " pixels";
}

// A bar redrawn in place on a terminal; otherwise a plain line now and then, for logs.
class ProgressReport {
  public:
    // The total is used as a divisor and must be positive. Standard error is tested, not standard
    // output, so redirecting the JSON receipt to a file keeps the bar.
    explicit ProgressReport(int totalFrames)
        : total_(totalFrames), terminal_(isatty(STDERR_FILENO) == 1) {}

    void update(const VistrelExportProgress& progress) {
        // Counts calls, giving one position for the whole export, while the per-file numbers are
        // printed beside the file name.
        ++overall_;
        if (terminal_) {
            constexpr int kWidth = 30;
            // Integer division rounds down, so the bar fills completely only at the end: 75 of 151
            // gives 2250 / 151 = 14 marks, and 151 gives 30.
            const int filled = overall_ * kWidth / total_;
            std::string bar(static_cast<size_t>(filled), '#');
            bar.resize(kWidth, '.');
            // Carriage return plus the erase sequence clears the old line first, so a shorter file
            // name leaves no remains behind. The name is printed with an explicit length and needs
            // no terminating null.
            std::fprintf(stderr, "\r\033[K%3d%% [%s] %.*s %d/%d", overall_ * 100 / total_,
                         bar.c_str(), static_cast<int>(progress.file.size()), progress.file.data(),
                         progress.framesDone, progress.framesTotal);
            if (overall_ == total_) std::fputc('\n', stderr);
            std::fflush(stderr);
        } else if (progress.framesDone == progress.framesTotal || progress.framesDone % 15 == 0) {
            std::fprintf(stderr, "vistrel-kit: %.*s %d/%d\n",
                         static_cast<int>(progress.file.size()), progress.file.data(),
                         progress.framesDone, progress.framesTotal);
        }
    }

    // Ends an unfinished bar so an error line starts on a line of its own.
    void interrupt() {
        // A finished bar has already written its newline, and one that never started needs none.
        if (terminal_ && overall_ > 0 && overall_ < total_) std::fputc('\n', stderr);
    }

  private:
    const int total_;
    const bool terminal_;
    int overall_ = 0;
};

// Artwork problems are failures here (the studio ignores them), since a script must know.
std::optional<std::string> applyScene(VistrelMetalEngine& engine, const kit::SceneOptions& scene) {
    if (scene.artwork) {
        std::string why;
        if (!engine.loadScreenImage(*scene.artwork, &why)) {
            return "artwork " + scene.artwork->string() + " " + why;
        }
    }
    if (scene.rig) engine.loadRig(*scene.rig);
    engine.setSettings(vistrel::withChoices(engine.settings(), kit::sceneChoices(scene)));
    return std::nullopt;
}

int runExport(VistrelMetalEngine& engine, const fs::path& folder, const LaunchKitPlan& plan) {
    // Every frame of every clip and one for the still; the largest width and height asked of the
    // GPU at once.
    int frames = 0, widest = 0, tallest = 0;
    for (LaunchKitFormat format : formatsInWritingOrder(plan)) {
        const auto& info = launchKitFormat(format);
        frames += info.isStill
                      ? 1
                      : static_cast<int>(clipFrameCount(kLaunchClipDurationSec * plan.cycles));
        widest = std::max(widest, info.width);
        tallest = std::max(tallest, info.height);
    }
    for (VistrelTransparentFormat format : transparentFormatsInWritingOrder(plan)) {
        if (format == VistrelTransparentFormat::stillAlpha) {
            frames += 1;
            widest = std::max(widest, kHeroStillWidth);
            tallest = std::max(tallest, kHeroStillHeight);
        } else {  // a trailer and a reel
            frames += 2 * static_cast<int>(clipFrameCount(kLaunchClipDurationSec * plan.cycles));
            widest = std::max(widest, 1920);
            tallest = std::max(tallest, 1920);
        }
    }
    ProgressReport report(frames);
    VistrelExportOptions options;
    options.onProgress = [&](const VistrelExportProgress& p) { report.update(p); };
    if (auto problem = gpuSizeProblem(engine, widest, tallest); !problem.empty()) {
        return fail(problem + " (the launch kit needs " + frameSize(widest, tallest) + ")");
    }
    try {
        auto receipt = exportLaunchKit(engine, folder, plan, options);
        for (const auto& file : receipt.files) {
            if (file.bytes == 0) {
                return fail("the kit's " + file.name + " in " + folder.string() +
                            " could not be read back");
            }
        }
        // The kit is complete: from here on, the exit status is the export's.
        receipt.outputDirectory = kit::escapedPath(receipt.outputDirectory);
        auto json = nlohmann::ordered_json(receipt);
        json["files"] = filesJson(receipt);
        std::cout << json.dump(2) << std::endl;
        if (!std::cout)
            std::cerr << "vistrel-kit: the kit is complete, but the receipt could not be printed\n";
        return 0;
    } catch (const fs::filesystem_error& error) {
        report.interrupt();
        return fail(describe(error));
    } catch (const std::exception& error) {
        report.interrupt();
        return fail(error.what());
    }
}

int runStill(VistrelMetalEngine& engine, const kit::Command& command) {
    try {
        if (command.output.has_parent_path()) fs::create_directories(command.output.parent_path());
    } catch (const fs::filesystem_error& error) {
        return fail(describe(error));
    }
    if (auto problem = gpuSizeProblem(engine, command.width, command.height); !problem.empty()) {
        return fail(problem);
    }
    std::optional<std::vector<std::uint8_t>> pixels;
    try {
        // A screen video shows its frame of the moment the trailer's camera passes this time.
        pixels = offscreenRenderer(engine)(command.width, command.height, command.time,
                                           command.time * kHeroStillClipTimeSec / kHeroStillTime);
    } catch (const std::bad_alloc&) {
        return fail("cannot render a " + frameSize(command.width, command.height) +
                    " frame: out of memory");
    }
    if (!pixels) {
        return fail("cannot render a " + frameSize(command.width, command.height) +
                    " frame on this GPU (within its size limit, but it could not allocate the "
                    "frame's targets)");
    }
    const auto problem = writeOpaquePNG(command.output, *pixels, command.width, command.height);
    if (!problem.empty()) return fail(problem);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const auto parsed = kit::parseCommandLine(arguments);
    if (!parsed.command) {
        std::cerr << "vistrel-kit: " << parsed.error << " (see vistrel-kit --help)\n";
        return kExitUsage;
    }
    kit::Command command = *parsed.command;
    if (command.kind == kit::Command::Kind::help) {
        std::cout << kit::helpText();
        return 0;
    }
    if (command.kind == kit::Command::Kind::printScene) {
        std::cout << kit::defaultSceneFile() << std::flush;
        return std::cout ? 0 : kExitFailure;
    }
    if (auto problem = kit::applySceneFile(command); !problem.empty()) {
        std::cerr << "vistrel-kit: " << problem << "\n";
        return kExitUsage;
    }

    auto engine = VistrelMetalEngine::create();
    if (!engine) return fail("OpenGL 4.5 GPU required.");
    if (auto problem = applyScene(*engine, command.scene)) return fail(*problem);

    return command.kind == kit::Command::Kind::exportKit
               ? runExport(*engine, command.output, kit::kitPlan(command))
               : runStill(*engine, command);
}
