#pragma once

#include <cstdint>
#include <vector>

#include "juice/ViralClipFramePainter.h"

namespace clip_test {

// A red picture with a transparent tenth at each side, so its drawn width can be read inside the
// canvas although the picture is wider than it: the opaque middle is 0.8 of the drawn width.
inline quorvex::juice::ClipPicture marginPicture(int width, int height) {
    quorvex::juice::ClipPicture picture{width, height,
                                        std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &picture.rgba[(std::size_t(y) * width + x) * 4];
            px[0] = 255;
            px[3] = x >= width / 10 && x < width - width / 10 ? 255 : 0;
        }
    }
    return picture;
}

}  // namespace clip_test
