#pragma once

// The records, results and operations that cross the boundary between a host and the plug-in.
// A host includes this header alone; the layouts are fixed and every record starts with its size.

#include <cstddef>
#include <cstdint>

#include "platform/abi.h"

// Opaque to the host: the value openFile stores and every other operation takes back.
struct SequenceHandle;

// The one stream of every file.
constexpr std::uint32_t kOnlyStream = 1;

// The captions of the only messages the plug-in shows: a fatal decoder error, after which the
// call fails, and a decoder warning, after which it goes on.
constexpr char kFatalErrorCaption[] = "Fatal Error";
constexpr char kWarningCaption[] = "Warning";

struct PluginInfo {
    std::uint32_t size;
    std::uint32_t infoWord1;
    std::uint32_t infoWord2;
    std::uint32_t infoWord3;
    char description[256];
    char fileFilter[256];
};

struct FileInfo {
    std::uint32_t size;
    std::uint32_t streamWord;
};

struct StreamInfo {
    std::uint32_t size;
    std::uint32_t frameCountLow;
    std::uint32_t frameCountHigh;
    std::uint32_t reservedA;
    std::uint32_t reservedB;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bitsPerPixel;
};

struct FrameRequest {
    std::uint32_t size;
    std::uint32_t frameLow;
    std::uint32_t frameHigh;
    void* buffer;
    std::int32_t lineStep;
};

// The five operations. Each checks its arguments first and refuses with E_FAIL, writing nothing.
using OpenFileOperation = HRESULT(WINAPI*)(const char* path, SequenceHandle** handleOut) noexcept;
using CloseFileOperation = HRESULT(WINAPI*)(SequenceHandle* handle) noexcept;
using GetFileInfoOperation = HRESULT(WINAPI*)(SequenceHandle* handle, FileInfo* info) noexcept;
using GetStreamInfoOperation = HRESULT(WINAPI*)(SequenceHandle* handle, std::uint32_t stream,
                                                StreamInfo* info) noexcept;
using ReadDataOperation = HRESULT(WINAPI*)(SequenceHandle* handle, std::uint32_t stream,
                                           const FrameRequest* request) noexcept;

struct PluginFunc {
    std::uint32_t size;
    OpenFileOperation openFile;
    CloseFileOperation closeFile;
    GetFileInfoOperation getFileInfo;
    GetStreamInfoOperation getStreamInfo;
    ReadDataOperation readData;
};

using GetPluginInfoExport = HRESULT(WINAPI*)(PluginInfo* info) noexcept;
using GetPluginFuncExport = HRESULT(WINAPI*)(PluginFunc* table) noexcept;

// Addresses are 4 bytes on the 32-bit platform; wider builds widen them in their natural layout.
constexpr bool kIs32Bit = sizeof(void*) == 4;

static_assert(sizeof(PluginInfo) == 528);
static_assert(offsetof(PluginInfo, description) == 16);
static_assert(offsetof(PluginInfo, fileFilter) == 272);

static_assert(offsetof(PluginFunc, openFile) == (kIs32Bit ? 4 : 8));
static_assert(offsetof(PluginFunc, closeFile) == (kIs32Bit ? 8 : 16));
static_assert(offsetof(PluginFunc, getFileInfo) == (kIs32Bit ? 12 : 24));
static_assert(offsetof(PluginFunc, getStreamInfo) == (kIs32Bit ? 16 : 32));
static_assert(offsetof(PluginFunc, readData) == (kIs32Bit ? 20 : 40));
static_assert(sizeof(PluginFunc) == (kIs32Bit ? 24 : 48));

static_assert(sizeof(FileInfo) == 8);
static_assert(offsetof(FileInfo, streamWord) == 4);

static_assert(sizeof(StreamInfo) == 32);
static_assert(offsetof(StreamInfo, frameCountLow) == 4);
static_assert(offsetof(StreamInfo, width) == 20);
static_assert(offsetof(StreamInfo, bitsPerPixel) == 28);

static_assert(offsetof(FrameRequest, frameLow) == 4);
static_assert(offsetof(FrameRequest, frameHigh) == 8);
static_assert(offsetof(FrameRequest, buffer) == (kIs32Bit ? 12 : 16));
static_assert(offsetof(FrameRequest, lineStep) == (kIs32Bit ? 16 : 24));
static_assert(sizeof(FrameRequest) == (kIs32Bit ? 20 : 32));

extern "C" {
// Fills the description, the file filter and the three info words. Null or a size other than
// sizeof(PluginInfo): E_FAIL, nothing written.
QORIX_EXPORT HRESULT WINAPI vfGetPluginInfo(PluginInfo* info) noexcept;

// Fills the five operation slots. Null or a size other than sizeof(PluginFunc): E_FAIL,
// nothing written. The addresses are the same on every call.
QORIX_EXPORT HRESULT WINAPI vfGetPluginFunc(PluginFunc* table) noexcept;
}

// Writes 1 into streamWord. The handle is tested for null, never read.
HRESULT WINAPI getFileInfo(SequenceHandle* handle, FileInfo* info) noexcept;
