#pragma once

// Shared by the engine's test programs: the one engine per process, pixel access and PNG output.

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/VistrelMetalEngine.h"

// The GL driver (Mesa and the LLVM it compiles shaders with) is not built with the thread
// sanitizer, so its own locking and atomics are invisible to it; only our code is checked. The
// shader JIT registers unwind tables from generated code, which the sanitizer misreads as a
// double lock.
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
    return "called_from_lib:*_dri.so\n"
           "called_from_lib:libLLVM*\n"
           "called_from_lib:libEGL_mesa*\n"
           "called_from_lib:libgallium*\n"
           "called_from_lib:libglapi*\n"
           "race:*_dri.so\n"
           // FFmpeg's frame threads hand buffers over with atomics of their own, unseen too.
           "called_from_lib:libavcodec.so*\n"
           "race:libavutil.so*\n"
           "race:libavcodec.so*\n"
           "race:libLLVM*\n"
           "mutex:__register_frame_info_bases\n"
           "deadlock:*_dri.so\n";
}

namespace vistrel::test {

struct Bgra {
    int b, g, r, a;
};

inline Bgra pixelAt(const std::vector<std::uint8_t>& bytes, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}

// Writes BGRA bytes (top row first) as an RGBA PNG; returns false on any failure.
inline bool writePng(const std::filesystem::path& path, const std::uint8_t* bgra, int width,
                     int height) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    std::filesystem::create_directories(path.parent_path());
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), width * 4, nullptr) != 0;
}

// Writes RGBA bytes as a PNG with the given format (PNG_FORMAT_RGBA, PNG_FORMAT_RGB, ...).
inline bool writeRgbaPng(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels,
                         int width, int height, png_uint_32 format = PNG_FORMAT_RGBA) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

// The engine's scene settings with one field changed, the rest kept.
template <typename Field, typename Value>
void setSetting(VistrelStudioEngine& engine, Field LaunchSceneSettings::*field, Value value) {
    LaunchSceneSettings settings = engine.settings();
    settings.*field = static_cast<Field>(value);
    engine.setSettings(settings);
}

inline std::filesystem::path outputDir() { return VISTREL_TEST_OUTPUT_DIR; }

// A fresh temporary folder removed at the end of the scope.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vistrel-engine-XXXXXX");
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace vistrel::test
