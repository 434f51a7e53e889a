#pragma once

// Drives the operation table over one fuzzer input as a host would, and checks what a host can
// observe: every result is S_OK or E_FAIL, a failed read leaves the host's memory as it was, a
// delivered frame touches only its rows. Shared by the fuzz targets and by the regression test,
// so a saved input replays the same calls in both.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/plugin.h"

// Between two frame files in a frame-files input.
constexpr char kFrameSeparator[] = "QRXFRAME";
constexpr std::size_t kMaxFrames = 3;

// Cuts data at each separator into at most kMaxFrames files; the last one keeps the rest.
std::vector<std::vector<std::uint8_t>> splitFrames(const std::uint8_t* data, std::size_t size);

// Writes the frames of data as f1.png, f2.png, ... into dir, opens f1.png, describes the stream
// and reads every frame. An empty result, or what the plug-in did wrong. dir is emptied first.
std::string driveFrameFiles(const PluginFunc& ops, const std::filesystem::path& dir,
                            const std::uint8_t* data, std::size_t size);

// The input's first NUL-terminated part is the name opened inside dir; each later part is a
// file created there first, its first byte choosing the content (a colour frame, a grey frame,
// the bare signature, not a PNG) and the rest its name. Opens, describes and reads as above.
std::string driveSeriesName(const PluginFunc& ops, const std::filesystem::path& dir,
                            const std::uint8_t* data, std::size_t size,
                            SequenceHandle** openedHandle = nullptr);

// The opened path driveSeriesName builds from data, or empty when the input names none.
std::string seriesNamePath(const std::filesystem::path& dir, const std::uint8_t* data,
                           std::size_t size);
