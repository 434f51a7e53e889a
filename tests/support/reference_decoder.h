#pragma once

// An independent PNG decoder (libspng) turning a file into what a host should receive:
// 8-bit samples (a 16-bit sample's high byte), alpha dropped, palettes expanded, blue first.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ReferenceFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = 0;
    int bitDepth = 0;
    std::vector<std::uint8_t> bgr;  // width * 3 bytes a row, top row first, rows packed
};

// False, with a reason in error, when the independent decoder refuses the file.
bool decodeReference(const std::filesystem::path& path, ReferenceFrame& frame, std::string& error);
