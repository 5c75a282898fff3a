// vistrel-kit: the studio's launch-kit export and offscreen stills from the command line.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "engine/VistrelMetalEngine.h"
#include "export/VistrelEngineExport.h"
#include "export/VistrelLaunchKitExport.h"
#include "export/VistrelPNGWriter.h"
#include "tools/VistrelKitOptions.h"

// Mesa's software rasterizer is not built with the thread sanitizer, so its own locking is
// invisible to it; races reported inside the driver are not ours. (Read only by sanitizer builds.)
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }

namespace {

namespace fs = std::filesystem;
using namespace vistrel;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int fail(const std::string& message) {
    std::cerr << "vistrel-kit: " << message << "\n";
    return kExitFailure;
}

std::string describe(const fs::filesystem_error& error) {
    std::string text = error.code().message();
    if (!error.path1().empty()) text = error.path1().string() + ": " + text;
    return "cannot create or write the output folder: " + text;
}

// A bar redrawn in place on a terminal; otherwise a plain line now and then, for logs.
class ProgressReport {
  public:
    explicit ProgressReport(int totalFrames)
        : total_(totalFrames), terminal_(isatty(STDERR_FILENO) == 1) {}

    void update(const VistrelExportProgress& progress) {
        ++overall_;
        if (terminal_) {
            constexpr int kWidth = 30;
            const int filled = overall_ * kWidth / total_;
            std::string bar(static_cast<size_t>(filled), '#');
            bar.resize(kWidth, '.');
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
        std::error_code error;
        if (!fs::is_regular_file(*scene.artwork, error)) {
            return "artwork " + scene.artwork->string() + " does not exist or is not a file";
        }
        if (!engine.loadScreenImage(*scene.artwork)) {
            return "cannot decode artwork " + scene.artwork->string();
        }
    }
    if (scene.rig) engine.loadRig(*scene.rig);
    engine.setSettings(vistrel::withChoices(engine.settings(), kit::sceneChoices(scene)));
    return std::nullopt;
}

int runExport(VistrelMetalEngine& engine, const fs::path& folder) {
    ProgressReport report(151);
    VistrelExportOptions options;
    options.onProgress = [&](const VistrelExportProgress& p) { report.update(p); };
    try {
        const auto receipt = exportCompleteLaunchKit(engine, folder, options);
        std::cout << nlohmann::ordered_json(receipt).dump(2) << std::endl;
        if (receipt.promoHeroPNGBytes == 0) {
            return fail("the hero still " + (folder / kHeroStillName).string() +
                        " could not be rendered or written");
        }
        if (receipt.landscape16x9Bytes == 0 || receipt.vertical9x16Bytes == 0) {
            return fail("a clip in " + folder.string() + " could not be read back");
        }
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
    auto pixels = engine.renderOffscreenBGRA(command.width, command.height, command.time);
    if (!pixels) {
        return fail("cannot render a " + std::to_string(command.width) + "x" +
                    std::to_string(command.height) + " frame on this GPU");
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
    const auto& command = *parsed.command;
    if (command.kind == kit::Command::Kind::help) {
        std::cout << kit::helpText();
        return 0;
    }

    auto engine = VistrelMetalEngine::create();
    if (!engine) return fail("OpenGL 4.5 GPU required.");
    if (auto problem = applyScene(*engine, command.scene)) return fail(*problem);

    return command.kind == kit::Command::Kind::exportKit ? runExport(*engine, command.output)
                                                         : runStill(*engine, command);
}
