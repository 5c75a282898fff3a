/*
 * Registers FFmpeg's input devices behind a call_once flag and turns its error codes into text,
 * for the code that opens libav inputs.
 */
#include "recorder/LibavSupport.h"

#include <mutex>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/error.h>
}

namespace quorvex::creator {

void registerLibavDevices() {
    static std::once_flag once;
    std::call_once(once, [] { avdevice_register_all(); });
}

std::string libavErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace quorvex::creator
