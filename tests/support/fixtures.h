#pragma once

// The fixtures tests share: the plug-in loaded by path with its operation table, and a scratch
// directory in which series of frame files are made.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/plugin.h"
#include "plugin_loader.h"
#include "png_writer.h"
#include "scratch_dir.h"

// A request for frameIndex, the index split into its two words as a host does.
inline FrameRequest requestFor(std::int64_t frameIndex, void* buffer, std::int32_t lineStep)
{
    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    request.frameLow = static_cast<std::uint32_t>(frameIndex);
    request.frameHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex) >> 32);
    request.buffer = buffer;
    request.lineStep = lineStep;
    return request;
}

class PluginTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plugin_.loaded()) << builtPluginPath() << ": " << plugin_.error();
        ops_ = plugin_.table();
        ASSERT_NE(ops_.openFile, nullptr);
    }

    // Opens path through the table; null when openFile refuses.
    SequenceHandle* open(const std::string& path)
    {
        SequenceHandle* handle = nullptr;
        if (ops_.openFile(path.c_str(), &handle) != S_OK) return nullptr;
        handles_.push_back(handle);
        return handle;
    }

    void TearDown() override
    {
        for (SequenceHandle* handle : handles_) ops_.closeFile(handle);
    }

    HRESULT streamInfo(SequenceHandle* handle, StreamInfo& info)
    {
        info = StreamInfo{};
        info.size = sizeof(StreamInfo);
        return ops_.getStreamInfo(handle, kOnlyStream, &info);
    }

    // Reads frameIndex packed (lineStep = width * 3) into frame, sized width x height.
    HRESULT readPacked(SequenceHandle* handle, std::int64_t frameIndex, std::uint32_t width,
                       std::uint32_t height, std::vector<std::uint8_t>& frame)
    {
        frame.assign(static_cast<std::size_t>(width) * height * 3, 0xCD);
        const FrameRequest request =
            requestFor(frameIndex, frame.data(), static_cast<std::int32_t>(width * 3));
        return ops_.readData(handle, kOnlyStream, &request);
    }

    LoadedPlugin plugin_{builtPluginPath()};
    PluginFunc ops_{};
    ScratchDir dir_;

private:
    std::vector<SequenceHandle*> handles_;
};

// Writes frames named prefix + zero-padded number + ".png" for each number given.
inline void writeSeries(const ScratchDir& dir, const std::string& prefix, int width,
                        const std::vector<int>& numbers, const PngImage& image)
{
    for (int number : numbers) {
        std::string digits = std::to_string(number);
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        writePng(dir.file(prefix + digits + ".png"), image);
    }
}
