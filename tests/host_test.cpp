/*
 * Holds two numbered PNG series open at once and reads them alternately, so state shared between
 * handles would show as a wrong size, frame count or pixel. Each handle is asked for file
 * information once and for stream information before every read. The frames it delivers are
 * compared with what decodeReference makes of the same file on disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "reference_decoder.h"

namespace {

// A host's whole conversation with the plug-in, through the two exports and the table only.
class Host : public PluginTest {};

TEST_F(Host, ReadsTwoSeriesOpenAtOnce)
{
    // The two series differ in length, size, colour type and bit depth, so an answer meant for the
    // other handle cannot pass.
    writeSeries(dir_, "left_", 3, {10, 11, 12}, makeImage(12, 9, PNG_COLOR_TYPE_RGB, 8, 1));
    writeSeries(dir_, "right_", 3, {10, 11}, makeImage(7, 3, PNG_COLOR_TYPE_PALETTE, 4, 2));
    struct Series {
        std::string opened;
        std::string prefix;
        std::uint32_t frames, width, height;
    };
    const Series series[] = {{dir_.file("left_010.png"), "left_", 3, 12, 9},
                             {dir_.file("right_010.png"), "right_", 2, 7, 3}};

    PluginInfo pluginInfo{};
    pluginInfo.size = sizeof(PluginInfo);
    ASSERT_EQ(plugin_.getPluginInfo(&pluginInfo), S_OK);

    SequenceHandle* handles[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ops_.openFile(series[i].opened.c_str(), &handles[i]), S_OK);
        FileInfo fileInfo{};
        fileInfo.size = sizeof(FileInfo);
        ASSERT_EQ(ops_.getFileInfo(handles[i], &fileInfo), S_OK);
    }
    // Interleaved, as a host showing both would read them.
    for (std::uint32_t frameIndex = 0; frameIndex < 3; ++frameIndex) {
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(series[i].prefix + std::to_string(frameIndex));
            // The right series has only frames 0 and 1, so the last round reads the left one
            // alone.
            if (frameIndex >= series[i].frames) continue;
            StreamInfo info{};
            ASSERT_EQ(streamInfo(handles[i], info), S_OK);
            EXPECT_EQ(info.frameCountLow, series[i].frames);
            ASSERT_EQ(info.width, series[i].width);
            std::vector<std::uint8_t> frame;
            ASSERT_EQ(readPacked(handles[i], frameIndex, info.width, info.height, frame), S_OK);
            ReferenceFrame reference;
            std::string error;
            // Files are numbered from 010, so index 2 of the left series is left_012.png.
            ASSERT_TRUE(decodeReference(
                dir_.file(series[i].prefix + "01" + std::to_string(frameIndex) + ".png"), reference,
                error));
            EXPECT_EQ(frame, reference.bgr);
        }
    }
    for (SequenceHandle* handle : handles) EXPECT_EQ(ops_.closeFile(handle), S_OK);
}

}  // namespace
