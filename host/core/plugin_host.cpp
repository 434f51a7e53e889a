/*
 * Loads the plug-in, checks what it exports, and reads an image series through the table of
 * functions it hands back. A Plugin is built first; OpenSeries takes the table and the verbosity
 * from it, opens one file, and keeps the frame count and size that later reads rely on. Messages
 * the plug-in shows while it describes a stream or reads a frame are caught around that call,
 * given a level, and turned into findings and failure texts. Failures to load or open are thrown
 * as HostError, while a failed frame read comes back as a FrameOutcome for the caller to judge.
 */
#include "host/core/plugin_host.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

#include "host/core/file_look.h"
#include "host/core/finding_words.h"
#include "host/system/file_system.h"
#include "sequence/series_name.h"

namespace {

constexpr char kPluginFileName[] = "qorix.vfp";
// The installed plug-in's folder relative to the installed host's, as CMake's install sets it.
constexpr char kPluginFromHostFolder[] = QORIX_PLUGIN_FROM_HOST_DIR;

// Why the plug-in at path did not load, in words that say what to do.
std::string loadFailureHint(const std::string& path, const std::string& systemReason)
{
    // Looked at before the system's reason is used, since a wrong path calls for different advice
    // than a file that is there but does not load.
    if (pathKind(path) == PathKind::Missing)
        return "there is no such file; keep qorix-host in the folder it was unpacked or installed "
               "in, "
               "beside the plug-in, or name the plug-in with --plugin PATH";
    // A null companion means there is no second library to look for, and the system's reason then
    // stands alone.
    const char* companion = pluginCompanionLibrary();
    if (companion != nullptr) {
        const std::string beside = folderOf(path) + companion;
        if (pathKind(beside) == PathKind::Missing)
            return systemReason + " (the plug-in needs " + companion + " in its own folder, and " +
                   beside + " does not exist)";
    }
    return systemReason;
}

// What was caught, each message's level read from its caption.
std::vector<PluginMessage> takeMessages(MessageCatch& caught)
{
    // The level rests on the caption alone, compared exactly; a caption that is neither of the two
    // known ones gives Other, and levelName then shows that caption itself.
    std::vector<PluginMessage> messages = caught.take();
    for (PluginMessage& message : messages)
        message.level = message.caption == kWarningCaption      ? MessageLevel::Warning
                        : message.caption == kFatalErrorCaption ? MessageLevel::Error
                                                                : MessageLevel::Other;
    return messages;
}

}  // namespace

std::string levelName(const PluginMessage& message)
{
    switch (message.level) {
    case MessageLevel::Warning: return "warning";
    case MessageLevel::Error: return "error";
    case MessageLevel::Other: break;
    }
    return message.caption.empty() ? "message" : message.caption;
}

// For example, a Warning with the text "bad chunk" at frame 3 gives "warning: frame 3 (NAME): bad
// chunk", NAME being fileName as passed in.
std::string messageLine(const PluginMessage& message, std::int64_t frameIndex,
                        const std::string& fileName)
{
    return levelName(message) + ": frame " + std::to_string(frameIndex) + " (" + fileName +
           "): " + message.text;
}

// Messages carry no error code here, so the text is searched, in lower case, for either of two
// phrases; one matching message is enough, and an empty list gives false.
bool saysOutOfMemory(const std::vector<PluginMessage>& messages)
{
    for (const PluginMessage& message : messages) {
        const std::string text = asciiLowerCase(message.text);
        if (text.find("out of memory") != std::string::npos ||
            text.find("insufficient memory") != std::string::npos)
            return true;
    }
    return false;
}

// Messages without text are skipped before the separator is added, so the result never starts or
// ends with a stray "; " on their account; no texts at all give an empty string.
std::string joinedTexts(const std::vector<PluginMessage>& messages)
{
    std::string joined;
    for (const PluginMessage& message : messages) {
        if (message.text.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += message.text;
    }
    return joined;
}

std::string formatResult(HRESULT result)
{
    char text[16];
    // The cast through uint32_t keeps a negative HRESULT from being sign-extended where long has
    // 64 bits: E_FAIL prints as 0x80004005, not with eight more F digits. Ten characters and the
    // terminator fit in the 16 bytes.
    std::snprintf(text, sizeof(text), "0x%08lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
    return text;
}

Plugin::Plugin(const std::string& path, bool verbose)
    : path_(path), verbose_(verbose), module_(std::make_unique<LoadedPlugin>(path))
{
    // Before any call into the plug-in and before any reading thread exists.
    prepareMessageCatching();
    // Asked separately from loaded() below: here the module itself did not load, so the hint about
    // paths and companions applies, whereas there it loaded but an export is absent.
    if (!module_->moduleLoaded())
        throw HostError("cannot load the plug-in " + path + ": " +
                        loadFailureHint(path, module_->error()));
    // Before its first call, which may show a message. Where an import cannot be taken, the
    // window hook of each MessageCatch still catches the boxes that can be made.
    module_->catchItsMessages();
    if (!module_->loaded())
        throw HostError("the plug-in " + path + " lacks vfGetPluginInfo or vfGetPluginFunc");
    const GetPluginInfoExport getPluginInfo = module_->getPluginInfo;
    const GetPluginFuncExport getPluginFunc = module_->getPluginFunc;
    // The size goes in before the call, so the plug-in can tell how large a record it has been
    // given; the function table below is handled the same way.
    info_.size = sizeof(PluginInfo);
    if (const HRESULT result = getPluginInfo(&info_); result != S_OK)
        throw HostError("vfGetPluginInfo failed with " + formatResult(result) + " for " + path);
    operations_.size = sizeof(PluginFunc);
    if (const HRESULT result = getPluginFunc(&operations_); result != S_OK)
        throw HostError("vfGetPluginFunc failed with " + formatResult(result) + " for " + path);
    // Checked once here, so OpenSeries can call these five without testing each pointer again. An
    // operation outside this list may still be null.
    if (operations_.openFile == nullptr || operations_.closeFile == nullptr ||
        operations_.getFileInfo == nullptr || operations_.getStreamInfo == nullptr ||
        operations_.readData == nullptr)
        throw HostError("the plug-in " + path + " left an operation of its table empty");
    // The record may come back with its text fields unterminated; terminate them here once.
    info_.description[sizeof(info_.description) - 1] = '\0';
    info_.fileFilter[sizeof(info_.fileFilter) - 1] = '\0';
}

Plugin::~Plugin() = default;

std::string defaultPluginPath()
{
    // Without the host's own path the bare file name is returned, which leaves the lookup to
    // whatever resolves a relative name.
    const std::string self = executablePath();
    if (self.empty()) return kPluginFileName;
    // Cut as a string: a std::filesystem::path made from it would take the system's narrow
    // text for UTF-8 on the way back, and a folder named outside ASCII would be lost.
    const std::string folder = folderOf(self);
    const std::string beside = folder + kPluginFileName;
    const std::string installedFolder = kPluginFromHostFolder;
    // The copy beside the host wins over the installed one. When neither exists the path beside
    // the host is returned all the same, so the load failure names that place.
    if (pathKind(beside) != PathKind::Missing || installedFolder.empty()) return beside;
    // Where cmake --install puts it, relative to the installed host.
    const std::string installed = folder + installedFolder + "/" + kPluginFileName;
    return pathKind(installed) != PathKind::Missing ? installed : beside;
}

// A constructor that throws does not get its destructor run, so once openFile has succeeded each
// failure below must call closeFile itself before throwing. A new check added here has to do the
// same, or go through fail.
OpenSeries::OpenSeries(const Plugin& plugin, const std::string& file)
    : operations_(plugin.operations()), verbose_(plugin.verbose()), file_(file),
      names_(seriesNamesOf(file))
{
    if (const HRESULT result = operations_.openFile(file.c_str(), &handle_); result != S_OK) {
        handle_ = nullptr;
        Finding why = openFailureOf(file);
        const std::string note =
            callNote("openFile failed with " + formatResult(result) + " for " + file);
        // The note is part of the message and is also passed on by itself, so a handler can build
        // other words from the finding and still add the call's result.
        const std::string message = "cannot open " + file + ": " + wordsOf(why) + note;
        throw HostError(message, FailureKind::CannotOpen, std::move(why), note);
    }
    FileInfo fileInfo{};
    fileInfo.size = sizeof(FileInfo);
    if (const HRESULT result = operations_.getFileInfo(handle_, &fileInfo); result != S_OK) {
        operations_.closeFile(handle_);
        throw HostError("getFileInfo failed with " + formatResult(result) + " for " + file);
    }
    info_.size = sizeof(StreamInfo);
    HRESULT described;
    {
        // The inner scope ends the catching as soon as the description's messages are taken,
        // before any failure text is put together.
        MessageCatch caught;
        described = operations_.getStreamInfo(handle_, kOnlyStream, &info_);
        descriptionMessages_ = takeMessages(caught);
    }
    if (described != S_OK) {
        operations_.closeFile(handle_);
        const std::string first = frameFileName(0);
        Finding unreadable = unreadableFinding(descriptionMessages_, framePath(0));
        std::string why =
            unreadable.kind == FindingKind::OutOfMemory
                ? "out of memory reading the first frame, " + first
                : "the first frame, " + first + ", cannot be read: " + wordsOf(unreadable);
        // A name without digits opens the series that starts at number 0 of its name.
        if (names_.digitWidth == 0 && framePath(0) != file)
            why =
                file.substr(fileNameStart(file)) + " has no number, so its series is " + first +
                ", " + names_.fileName(1) + ", ...; " + first + " " +
                (pathKind(framePath(0)) == PathKind::Missing ? "does not exist" : "cannot be read");
        const std::string note =
            callNote("getStreamInfo failed with " + formatResult(described) + " for " + file);
        const FailureKind kind = failureKindOf(unreadable);
        throw HostError(why + note, kind, std::move(unreadable), note);
    }
    // The count arrives as two 32-bit halves: high 1 and low 5 give 4294967301. A count with the
    // top bit set turns negative in the signed type and is refused with zero below.
    frameCount_ = static_cast<std::int64_t>((std::uint64_t{info_.frameCountHigh} << 32) |
                                            info_.frameCountLow);
    // Closes the handle and throws, so it never returns and the checks after it can count on those
    // before.
    const auto fail = [&](const std::string& why) {
        operations_.closeFile(handle_);
        throw HostError("getStreamInfo for " + file + " " + why);
    };
    if (frameCount_ <= 0) fail("describes a series without frames");
    if (info_.width == 0 || info_.height == 0) fail("describes frames without pixels");
    if (info_.bitsPerPixel != 24)
        fail("describes " + std::to_string(info_.bitsPerPixel) + " bits per pixel, not 24");
    // The row step is a signed 32-bit field, and a frame must fit in memory.
    constexpr std::uint64_t kMaxLineStep = std::numeric_limits<std::int32_t>::max();
    // Three bytes per pixel without padding: a width of 1920 gives 5760, and with a height of 1080
    // a frame of 6220800 bytes. Widening before the multiplication keeps a huge width from
    // wrapping round and passing the limit.
    const std::uint64_t lineStep = std::uint64_t{info_.width} * 3;
    if (lineStep > kMaxLineStep ||
        lineStep * info_.height > std::numeric_limits<std::size_t>::max() / 2)
        fail("describes frames too large for this host");
    frameBytes_ = static_cast<std::size_t>(lineStep * info_.height);
}

// Reached only for a series that was opened completely. closeFile is the plug-in's code, so the
// plug-in must still be loaded at this point.
OpenSeries::~OpenSeries()
{
    if (handle_ != nullptr) operations_.closeFile(handle_);
}

// Frame indexes count from 0 while file numbers start where the series does: with firstNumber 10,
// frame 3 is number 13.
std::string OpenSeries::framePath(std::int64_t frameIndex) const
{
    return names_.path(names_.firstNumber + frameIndex);
}

std::string OpenSeries::frameFileName(std::int64_t frameIndex) const
{
    return names_.fileName(names_.firstNumber + frameIndex);
}

// Neither the index nor the buffer is checked here: the caller keeps the index within the series
// and provides room for all rows at the given step. A failure is not thrown but returned, with the
// messages shown during the call.
FrameOutcome OpenSeries::readFrame(std::int64_t frameIndex, void* buffer,
                                   std::int32_t lineStep) const
{
    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    // The index is split into two 32-bit halves, the reverse of how the frame count was joined:
    // 4294967297 becomes low 1 and high 1.
    request.frameLow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex));
    request.frameHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex) >> 32);
    request.buffer = buffer;
    request.lineStep = lineStep;
    FrameOutcome outcome;
    // Made right before the call, so what it holds belongs to this frame.
    MessageCatch caught;
    outcome.result = operations_.readData(handle_, kOnlyStream, &request);
    outcome.messages = takeMessages(caught);
    return outcome;
}

// Rows follow each other without padding, so buffer must hold a whole frame, width * 3 * height
// bytes. The constructor has refused widths whose row step would not fit the signed 32-bit field,
// so the cast keeps the value.
FrameOutcome OpenSeries::readPacked(std::int64_t frameIndex, std::uint8_t* buffer) const
{
    return readFrame(frameIndex, buffer, static_cast<std::int32_t>(info_.width * 3));
}

Finding OpenSeries::readFinding(std::int64_t frameIndex, const FrameOutcome& outcome) const
{
    return unreadableFinding(outcome.messages, framePath(frameIndex));
}

// Meant for an outcome already known to have failed: the result is not tested, only quoted in the
// note. Running out of memory gets its own wording, since it does not mean that the file is
// unreadable.
std::string OpenSeries::readFailure(std::int64_t frameIndex, const FrameOutcome& outcome) const
{
    const std::string frame =
        "frame " + std::to_string(frameIndex) + " (" + frameFileName(frameIndex) + ")";
    const Finding unreadable = readFinding(frameIndex, outcome);
    return (unreadable.kind == FindingKind::OutOfMemory
                ? "out of memory reading " + frame
                : frame + " cannot be read: " + wordsOf(unreadable)) +
           callNote("readData failed with " + formatResult(outcome.result) + " for frame " +
                    std::to_string(frameIndex) + " of " + file_);
}

// The leading space and brackets are included, so callers append the note directly and get nothing
// extra when not verbose.
std::string OpenSeries::callNote(const std::string& call) const
{
    return verbose_ ? " (" + call + ")" : std::string();
}

std::string OpenSeries::unnumberedNote() const
{
    const std::string name = file_.substr(fileNameStart(file_));
    // Nothing needs explaining when the name has a number or when the given file is itself frame
    // 0.
    if (names_.digitWidth != 0 || framePath(0) == file_) return {};
    // The plug-in only checks that the file given is a PNG file; it counts and reads the
    // frames from number 0 of the name on.
    return name + " has no number before its extension, so the plug-in reads the series " +
           frameFileName(0) + ", " + frameFileName(1) + ", ...: frame 0 is " + frameFileName(0) +
           ", and " + name + "'s own picture is no frame of it";
}
