#pragma once

#include <string>

namespace quorvex::creator {

// Registers libavdevice's inputs once per process. Safe to call from any thread.
void registerLibavDevices();

// FFmpeg's text for an error code.
std::string libavErrorText(int code);

}  // namespace quorvex::creator
