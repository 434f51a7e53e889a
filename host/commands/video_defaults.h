#pragma once

// What video gives ffmpeg for OUT's container when the user gives nothing else, one row per
// container, and the words every help gives them in: the code chooses from this table, so a
// help that takes its words from videoDefaultsWords never tells of another default.

#include <string>

struct VideoDefaults {
    const char* name;           // "H.264 in yuv420p": the encoder and pixel format, in words
    const char* extensions[2];  // in lower case, with the dot; nullptr after the last
    const char* note;           // said in brackets after the extensions, or nullptr
    const char* encoder[6];     // ffmpeg's options for the encoder, nullptr after the last
    const char* format[2];      // the pixel format's options, or nullptr
    bool evenSizes;             // odd frame sizes are padded, as the pixel format halves chroma
};

// Every frame a key frame for FFV1: lossless, and any frame can be sought to directly.
constexpr VideoDefaults kVideoDefaults[] = {
    {"FFV1",
     {".mkv", nullptr},
     "lossless for the 8-bit BGR frames the plug-in delivers",
     {"-c:v", "ffv1", "-level", "3", "-g", "1"},
     {nullptr, nullptr},
     false},
    {"H.264 in yuv420p",
     {".mp4", ".mov"},
     "odd sizes padded to even",
     {"-c:v", "libx264", nullptr},
     {"-pix_fmt", "yuv420p"},
     true},
    {"VP9 in yuv420p",
     {".webm", nullptr},
     nullptr,
     {"-c:v", "libvpx-vp9", nullptr},
     {"-pix_fmt", "yuv420p"},
     false},
};

// "FFV1 for .mkv (lossless for the 8-bit BGR frames the plug-in delivers), H.264 in yuv420p for
// .mp4 and .mov (odd sizes padded to even), VP9 in yuv420p for .webm": the table in words, on
// one line.
std::string videoDefaultsWords();

// The row for extension (lower case, with the dot), or nullptr for ffmpeg's own defaults.
const VideoDefaults* videoDefaultsFor(const std::string& extension);
