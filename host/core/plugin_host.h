#pragma once

// The host's side of the boundary: qorix.vfp loaded by path, its two exports and its table of
// operations, and one open series. Failures become HostError with a message a user can act on.
// Every call that can make the plug-in speak (getStreamInfo, readData) runs under a
// MessageCatch, so no box waits for a user and no line goes loose to standard error: what the
// plug-in said comes back with the call's result.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/errors.h"
#include "host/core/finding.h"
#include "host/core/series_files.h"
#include "host/lib/message_catch.h"
#include "host/lib/module.h"
#include "host/lib/plugin_exports.h"
#include "plugin/plugin.h"

// "0x80004005": the result as the eight hexadecimal digits of its 32 bits.
std::string formatResult(HRESULT result);

class Plugin {
public:
    // Loads the module at path, finds vfGetPluginInfo and vfGetPluginFunc and fetches the
    // description and the operation table. Throws HostError when any step fails. Switches
    // message catching on (prepareMessageCatching), so construct it on the main thread before
    // any other thread starts. verbose: failures of the series opened through it name the
    // plug-in's call and its result after the plain words (--verbose).
    explicit Plugin(const std::string& path, bool verbose = false);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const PluginInfo& info() const { return info_; }
    const PluginFunc& operations() const { return operations_; }
    const std::string& path() const { return path_; }
    bool verbose() const { return verbose_; }

private:
    std::string path_;
    bool verbose_ = false;
    std::unique_ptr<LoadedPlugin> module_;
    PluginInfo info_{};
    PluginFunc operations_{};
};

// The default plug-in: qorix.vfp in the directory of the running host.
std::string defaultPluginPath();

// What readData gave for one frame, and what the plug-in showed the user during the call.
struct FrameOutcome {
    HRESULT result = S_OK;
    std::vector<PluginMessage> messages;
};

// "warning: frame 2 (shot0003.png): gAMA: CRC error": one message of the plug-in's as a line
// (without newline) that names the frame and its file, with the message's level as levelName
// gives it.
std::string messageLine(const PluginMessage& message, std::int64_t frameIndex,
                        const std::string& fileName);

// Whether messages say that memory ran out, as libpng's "Out of memory" and zlib's "insufficient
// memory" do: a fact of that call, not of the file.
bool saysOutOfMemory(const std::vector<PluginMessage>& messages);

// The messages' texts joined by "; ", the empty ones left out.
std::string joinedTexts(const std::vector<PluginMessage>& messages);

// "warning" for a decoder warning, "error" for a fatal decoder error, otherwise the caption
// ("message" when it is empty).
std::string levelName(const PluginMessage& message);

// One file opened through the plug-in, with its stream described. Closed when destroyed.
// readFrame may be called from several threads at once.
class OpenSeries {
public:
    // openFile, getFileInfo and getStreamInfo; throws HostError saying why the series cannot
    // be read, in plain words, the call and its result last when the plug-in is verbose, with the
    // finding (host/core/file_look.h) that the words say. What
    // the plug-in said while describing the stream is kept (descriptionMessages), not printed.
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
    // The series' names, as the plug-in forms them from file().
    const SeriesNames& names() const { return names_; }
    // The path of the file of frameIndex, and its name without the folder.
    std::string framePath(std::int64_t frameIndex) const;
    std::string frameFileName(std::int64_t frameIndex) const;
    // What the plug-in showed while getStreamInfo read the first frame's header.
    const std::vector<PluginMessage>& descriptionMessages() const { return descriptionMessages_; }
    // For a file whose name has no number before its extension (title.png), what the plug-in
    // makes of it: its series is title0.png, title1.png, ..., and the file itself is no frame.
    // "" for a numbered name.
    std::string unnumberedNote() const;

    // readData for frameIndex into buffer, rows lineStep bytes apart starting at buffer (a
    // negative lineStep starts at the top row's address and goes down in memory), under a
    // MessageCatch on the calling thread. Any thread may call it.
    FrameOutcome readFrame(std::int64_t frameIndex, void* buffer, std::int32_t lineStep) const;

    // Reads frameIndex as packed rows, top row first, into frameBytes() bytes at buffer.
    FrameOutcome readPacked(std::int64_t frameIndex, std::uint8_t* buffer) const;

    // Why frameIndex could not be read, from what the plug-in said and the host's own look at
    // the file (unreadableFinding).
    Finding readFinding(std::int64_t frameIndex, const FrameOutcome& outcome) const;

    // Why frameIndex could not be read, in plain words, from what the plug-in said and the
    // host's own look at the file: "frame 9 (render0010.png) cannot be read: it is damaged:
    // Read Error", when verbose with "(readData failed with 0x80004005 for frame 9 of FILE)"
    // after it.
    std::string readFailure(std::int64_t frameIndex, const FrameOutcome& outcome) const;

    // " (CALL)" after a failure's plain words when the plug-in is verbose, otherwise "".
    std::string callNote(const std::string& call) const;

private:
    const PluginFunc& operations_;
    bool verbose_ = false;
    std::string file_;
    SeriesNames names_;
    std::vector<PluginMessage> descriptionMessages_;
    SequenceHandle* handle_ = nullptr;
    StreamInfo info_{};
    std::int64_t frameCount_ = 0;
    std::size_t frameBytes_ = 0;
};
