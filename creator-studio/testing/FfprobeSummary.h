#pragma once

// What ffprobe, an independent reader, finds in a media file: codecs, decoded video frames and the
// container's duration. Shared by the library's test programs; not part of any library.

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

struct FfprobeSummary {
    std::string videoCodec;  // empty: no video stream
    std::string pixelFormat;
    std::string audioCodec;  // empty: no audio stream
    long videoFrames = 0;    // counted by decoding
    double durationSec = 0;

    static FfprobeSummary of(const std::filesystem::path& file) {
        const std::string command =
            "ffprobe -v error -count_frames -show_entries "
            "stream=codec_type,codec_name,pix_fmt,nb_read_frames:format=duration -of json '" +
            file.string() + "'";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t got = 0;
            while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
            pclose(pipe);
        }
        FfprobeSummary summary;
        const auto json = nlohmann::json::parse(out, nullptr, false);
        if (json.is_discarded() || !json.is_object()) return summary;
        for (const auto& stream : json.value("streams", nlohmann::json::array())) {
            if (stream.value("codec_type", "") == "video") {
                summary.videoCodec = stream.value("codec_name", "");
                summary.pixelFormat = stream.value("pix_fmt", "");
                summary.videoFrames = std::stol(stream.value("nb_read_frames", "0"));
            } else if (stream.value("codec_type", "") == "audio") {
                summary.audioCodec = stream.value("codec_name", "");
            }
        }
        if (json.contains("format")) {
            summary.durationSec = std::stod(json["format"].value("duration", "0"));
        }
        return summary;
    }
};
