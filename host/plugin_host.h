#pragma once

// The host's side of the boundary: qorix.vfp loaded by path, its two exports and its table of
// operations, and one open series. Failures become HostError with a message a user can act on.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "plugin/plugin.h"

class PluginModule;

// A failure the user should read: which call failed, with which result, for what.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "0x80004005": the result as the eight hexadecimal digits of its 32 bits.
std::string formatResult(HRESULT result);

class Plugin {
public:
    // Loads the module at path, finds vfGetPluginInfo and vfGetPluginFunc and fetches the
    // description and the operation table. Throws HostError when any step fails.
    explicit Plugin(const std::string& path);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const PluginInfo& info() const { return info_; }
    const PluginFunc& operations() const { return operations_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<PluginModule> module_;
    PluginInfo info_{};
    PluginFunc operations_{};
};

// The default plug-in: qorix.vfp in the directory of the running host.
std::string defaultPluginPath();

// One file opened through the plug-in, with its stream described. Closed when destroyed.
// readFrame may be called from several threads at once.
class OpenSeries {
public:
    // openFile, getFileInfo and getStreamInfo; throws HostError naming the call and the file.
    OpenSeries(const Plugin& plugin, const std::string& file);
    ~OpenSeries();
    OpenSeries(const OpenSeries&) = delete;
    OpenSeries& operator=(const OpenSeries&) = delete;

    const std::string& file() const { return file_; }
    std::int64_t frameCount() const { return frameCount_; }
    std::uint32_t width() const { return info_.width; }
    std::uint32_t height() const { return info_.height; }
    std::uint32_t bitsPerPixel() const { return info_.bitsPerPixel; }
    // Bytes of one packed bgr24 frame: width * 3 * height.
    std::size_t frameBytes() const { return frameBytes_; }

    // readData for frameIndex into buffer, rows lineStep bytes apart starting at buffer (a
    // negative lineStep starts at the top row's address and goes down in memory).
    // Returns the plug-in's result; never throws.
    HRESULT readFrame(std::int64_t frameIndex, void* buffer, std::int32_t lineStep) const noexcept;

    // Reads frameIndex as packed rows, top row first, into frameBytes() bytes at buffer.
    // Throws HostError naming readData, the result, the frame index and the file.
    void readPacked(std::int64_t frameIndex, std::uint8_t* buffer) const;

    // The message readPacked throws for a failed read.
    std::string readFailure(std::int64_t frameIndex, HRESULT result) const;

private:
    const PluginFunc& operations_;
    std::string file_;
    SequenceHandle* handle_ = nullptr;
    StreamInfo info_{};
    std::int64_t frameCount_ = 0;
    std::size_t frameBytes_ = 0;
};
