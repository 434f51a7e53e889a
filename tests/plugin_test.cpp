/*
 * Checks the plug-in's two exports and its file information call at the level of single bytes,
 * then drives the whole function table once against a real series. Most tests fill a record with a
 * known pattern, keep a copy, make the call and compare the two, so a stray write shows as well as
 * a missing one. Refused calls must return E_FAIL and leave the record as it was.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "byte_pattern.h"
#include "fixtures.h"

namespace {

// Both texts are compared with sizeof, which counts the terminating zero: 18 bytes here, so the
// terminator must be written and the pattern behind it must survive.
constexpr char kDescription[] = "Tamrix PNG Reader";
constexpr char kFileFilter[] = "Portable Network Graphics (*.png)|*.png";

class PluginInfoExport : public PluginTest {};

TEST_F(PluginInfoExport, WritesWordsAndTextsAndNothingElse)
{
    // The second round starts from a fresh pattern and must give the same bytes, so the answer may
    // not depend on an earlier call.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        PluginInfo info = patterned<PluginInfo>(sizeof(PluginInfo));
        PluginInfo expected = info;
        // The word at offset 0 is the caller's size and stays as it was; the three words after it
        // become 1.
        putWord(expected, 4, 1);
        putWord(expected, 8, 1);
        putWord(expected, 12, 1);
        putBytes(expected, 16, kDescription, sizeof(kDescription));
        putBytes(expected, 272, kFileFilter, sizeof(kFileFilter));

        ASSERT_EQ(plugin_.getPluginInfo(&info), S_OK);
        EXPECT_TRUE(sameBytes(info, expected));
        // These repeat the byte comparison through the named fields, which ties offsets 16 and 272
        // to description and fileFilter and prints readable text on a mismatch.
        EXPECT_STREQ(info.description, kDescription);
        EXPECT_STREQ(info.fileFilter, kFileFilter);
    }
}

TEST_F(PluginInfoExport, RefusesOtherSizesWritingNothing)
{
    // 527 and 529 lie on either side of the 528 bytes that end 256 bytes after offset 272.
    // 0x02100000 is 528 shifted left by 16 bits, so the size has to be compared as a whole word.
    for (std::uint32_t size : {0u, 527u, 529u, 24u, 0x02100000u}) {
        SCOPED_TRACE(size);
        PluginInfo info = patterned<PluginInfo>(size);
        const PluginInfo before = info;
        EXPECT_EQ(plugin_.getPluginInfo(&info), E_FAIL);
        EXPECT_TRUE(changedOffsets(before, info).empty());
    }
    EXPECT_EQ(plugin_.getPluginInfo(nullptr), E_FAIL);
}

class PluginFuncExport : public PluginTest {};

TEST_F(PluginFuncExport, FillsFiveSlotsAndNothingElse)
{
    PluginFunc first = patterned<PluginFunc>(sizeof(PluginFunc));
    const PluginFunc before = first;
    ASSERT_EQ(plugin_.getPluginFunc(&first), S_OK);

    const std::size_t slotOffsets[] = {
        offsetof(PluginFunc, openFile), offsetof(PluginFunc, closeFile),
        offsetof(PluginFunc, getFileInfo), offsetof(PluginFunc, getStreamInfo),
        offsetof(PluginFunc, readData)};
    // Every changed byte lies in a slot; bytes outside the slots (the size, any padding) stay.
    for (std::size_t offset : changedOffsets(before, first)) {
        // An address byte that happens to equal the pattern does not count as changed, so the test
        // asks only that changes lie inside slots, not that every slot byte changed.
        bool inSlot = false;
        for (std::size_t slot : slotOffsets)
            inSlot = inSlot || (offset >= slot && offset < slot + sizeof(void*));
        EXPECT_TRUE(inSlot) << "byte " << offset;
    }
    const void* slots[] = {reinterpret_cast<const void*>(first.openFile),
                           reinterpret_cast<const void*>(first.closeFile),
                           reinterpret_cast<const void*>(first.getFileInfo),
                           reinterpret_cast<const void*>(first.getStreamInfo),
                           reinterpret_cast<const void*>(first.readData)};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NE(slots[i], nullptr);
        // Compares each pair once, so one function placed in two slots fails.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]);
    }

    // A different fill from the first table's: a slot left unwritten would keep its filling and
    // differ between the two.
    PluginFunc second = patterned<PluginFunc>(sizeof(PluginFunc), 0x11);
    ASSERT_EQ(plugin_.getPluginFunc(&second), S_OK);
    EXPECT_EQ(second.openFile, first.openFile);
    EXPECT_EQ(second.readData, first.readData);
}

TEST_F(PluginFuncExport, RefusesOtherSizesWritingNothing)
{
    // A 4-byte size and five pointers take 24 bytes with 4-byte pointers, and 48 with 8-byte ones,
    // where 4 bytes of padding follow the size. The list holds both, and the loop skips whichever
    // is right for this build, so the other build's size must be refused.
    for (std::uint32_t size : {0u, 20u, 28u, 23u, 25u, 48u, 24u}) {
        if (size == sizeof(PluginFunc)) continue;
        SCOPED_TRACE(size);
        PluginFunc table = patterned<PluginFunc>(size);
        const PluginFunc before = table;
        EXPECT_EQ(plugin_.getPluginFunc(&table), E_FAIL);
        EXPECT_TRUE(changedOffsets(before, table).empty());
    }
    EXPECT_EQ(plugin_.getPluginFunc(nullptr), E_FAIL);
}

// Drives each slot for what it is meant to do, so a table in the wrong order fails here.
TEST_F(PluginFuncExport, SlotsAreOpenCloseFileInfoStreamInfoRead)
{
    const PngImage image = makeImage(5, 4, PNG_COLOR_TYPE_RGB);
    writeSeries(dir_, "slot", 2, {1, 2, 3}, image);
    SequenceHandle* handle = nullptr;
    ASSERT_EQ(ops_.openFile(dir_.file("slot01.png").c_str(), &handle), S_OK);
    ASSERT_NE(handle, nullptr);

    FileInfo fileInfo = patterned<FileInfo>(sizeof(FileInfo));
    ASSERT_EQ(ops_.getFileInfo(handle, &fileInfo), S_OK);
    EXPECT_EQ(fileInfo.streamWord, 1u);

    StreamInfo info{};
    ASSERT_EQ(streamInfo(handle, info), S_OK);
    EXPECT_EQ(info.frameCountLow, 3u);
    EXPECT_EQ(info.width, 5u);

    std::vector<std::uint8_t> frame;
    // Frame indices count from zero, so index 2 is the last file, slot03.png.
    EXPECT_EQ(readPacked(handle, 2, 5, 4, frame), S_OK);
    EXPECT_EQ(ops_.closeFile(handle), S_OK);
}

class GetFileInfo : public PluginTest {};

TEST_F(GetFileInfo, WritesStreamWordForAnyHandle)
{
    // The handle is only tested for null, never read, so any non-null value will do.
    auto* const anyHandle = reinterpret_cast<SequenceHandle*>(static_cast<std::uintptr_t>(0x10));
    FileInfo info = patterned<FileInfo>(sizeof(FileInfo));
    FileInfo expected = info;
    // The stream word at offset 4 is the only thing written; the size before it keeps its value.
    putWord(expected, 4, 1);
    ASSERT_EQ(ops_.getFileInfo(anyHandle, &info), S_OK);
    EXPECT_TRUE(sameBytes(info, expected));
}

TEST_F(GetFileInfo, RefusesBadArgumentsWritingNothing)
{
    auto* const anyHandle = reinterpret_cast<SequenceHandle*>(static_cast<std::uintptr_t>(0x10));
    struct Case {
        const char* what;
        bool nullHandle;
        std::uint32_t size;
    };
    // Each case breaks one rule only: the null handle comes with the valid size 8, and the wrong
    // sizes come with a non-null handle, so a refusal can be traced to its cause.
    const Case cases[] = {{"null handle, valid record", true, 8},
                          {"size 7", false, 7},
                          {"size 9", false, 9},
                          {"size 0", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileInfo info = patterned<FileInfo>(c.size);
        const FileInfo before = info;
        EXPECT_EQ(ops_.getFileInfo(c.nullHandle ? nullptr : anyHandle, &info), E_FAIL);
        EXPECT_TRUE(sameBytes(info, before));
    }
    EXPECT_EQ(ops_.getFileInfo(anyHandle, nullptr), E_FAIL);
}

TEST_F(PluginTest, CloseFileAcceptsNull)
{
    // Unlike getFileInfo, which refuses a null handle, closing one succeeds and does nothing the
    // host has to handle.
    EXPECT_EQ(ops_.closeFile(nullptr), S_OK);
}

}  // namespace
