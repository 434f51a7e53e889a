#include "host/core/plugin_host.h"

#include <cstdint>
#include <cstdio>
#include <limits>

#include "host/system/file_system.h"
#include "sequence/series_name.h"

namespace {

constexpr char kPluginFileName[] = "qorix.vfp";
// The installed plug-in's folder relative to the installed host's, as CMake's install sets it.
constexpr char kPluginFromHostFolder[] = QORIX_PLUGIN_FROM_HOST_DIR;

// "give one file of the series, such as shots/shot0001.png": the first PNG file in folder by
// name, or a made-up one when there is none.
std::string oneFileOf(const std::string& folder)
{
    std::vector<std::string> names;
    std::string first;
    // A name with a number before its extension, as a series' files have, before any other.
    const auto numbered = [](const std::string& name) {
        return name.size() > 4 && name[name.size() - 5] >= '0' && name[name.size() - 5] <= '9';
    };
    if (listFolder(folder, names))
        for (const std::string& name : names) {
            if (!endsInPng(name)) continue;
            if (first.empty() || numbered(name) > numbered(first) ||
                (numbered(name) == numbered(first) && name < first))
                first = name;
        }
    if (first.empty()) first = "shot0001.png";
    return "give one file of the series, such as " + joinedPath(folder, first);
}

// What the host itself found in a PNG file whose refusal it cannot explain: the plug-in may have
// refused it for what no look from outside shows, such as memory it could not have.
std::string refusedDespite(const FrameHeader& header)
{
    std::string seen = "a PNG file";
    if (header.state == HeaderState::Read)
        seen += " of " + std::to_string(header.width) + "x" + std::to_string(header.height);
    return "the plug-in refused it, and the host finds " + seen;
}

// Where a frame number pattern as ffmpeg takes it (shot%04d.png) stands in name, with its
// length and its width (0 for %d); npos when there is none. "%%" is a percent sign.
struct NumberPattern {
    std::size_t at = std::string::npos;
    std::size_t length = 0;
    std::size_t width = 0;
};

NumberPattern numberPatternIn(const std::string& name)
{
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (name[at] != '%') continue;
        if (at + 1 < name.size() && name[at + 1] == '%') {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        std::size_t width = 0;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9' && width < 1000)
            width = width * 10 + static_cast<std::size_t>(name[end++] - '0');
        if (end < name.size() && name[end] == 'd') return {at, end + 1 - at, width};
    }
    return {};
}

bool isDigitText(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether name is one that the number pattern in pattern (numberPatternIn) prints.
bool printedBy(const std::string& pattern, const NumberPattern& number, const std::string& name)
{
    const std::string before = pattern.substr(0, number.at);
    const std::string after = pattern.substr(number.at + number.length);
    if (name.size() <= before.size() + after.size() ||
        name.compare(0, before.size(), before) != 0 ||
        name.compare(name.size() - after.size(), after.size(), after) != 0)
        return false;
    const std::string digits =
        name.substr(before.size(), name.size() - before.size() - after.size());
    // Zeros pad a number to the width and never stand before a longer one.
    return isDigitText(digits) && digits.size() >= number.width &&
           (digits.size() == number.width || digits.size() == 1 || digits[0] != '0');
}

// The length in pattern of the element at `at` (a byte, ?, or [set]) when it matches byte;
// 0 when it does not. A [ without its ] is a byte like any other.
std::size_t elementMatches(const std::string& pattern, std::size_t at, char byte)
{
    const char c = pattern[at];
    if (c == '[') {
        const std::size_t close = pattern.find(']', at + 2);
        if (close != std::string::npos) {
            std::size_t i = at + 1;
            const bool outside = pattern[i] == '!' || pattern[i] == '^';
            if (outside) ++i;
            bool inSet = false;
            for (; i < close; ++i) {
                if (i + 2 < close && pattern[i + 1] == '-') {
                    inSet = inSet || (byte >= pattern[i] && byte <= pattern[i + 2]);
                    i += 2;
                } else {
                    inSet = inSet || byte == pattern[i];
                }
            }
            return inSet != outside ? close + 1 - at : 0;
        }
    }
    return c == '?' || c == byte ? 1 : 0;
}

}  // namespace

bool wildcardMatches(const std::string& pattern, const std::string& name)
{
    // Only the last star is ever taken back: each element but a star matches one byte, so
    // when what follows a later star fails, letting an earlier star take more bytes cannot
    // help. That keeps the work to pattern length times name length, whatever the stars.
    constexpr std::size_t kNoStar = std::string::npos;
    std::size_t at = 0;
    std::size_t from = 0;
    std::size_t afterStar = kNoStar;
    std::size_t starTook = 0;
    while (from < name.size()) {
        if (at < pattern.size() && pattern[at] == '*') {
            afterStar = ++at;
            starTook = from;
            continue;
        }
        if (at < pattern.size())
            if (const std::size_t length = elementMatches(pattern, at, name[from]); length != 0) {
                at += length;
                ++from;
                continue;
            }
        if (afterStar == kNoStar) return false;
        // The last star takes one byte more, and the rest is matched again after it.
        at = afterStar;
        from = ++starTook;
    }
    while (at < pattern.size() && pattern[at] == '*') ++at;
    return at == pattern.size();
}

namespace {

bool isWildcard(const std::string& name)
{
    return name.find_first_of("*?[") != std::string::npos;
}

// For a name given as a pattern of names (shot%04d.png, *.png, shot????.png), that qorix-host
// takes one file of the series, naming the first file in the folder that the pattern matches;
// "" for a name that is no pattern.
std::string patternHint(const std::string& file)
{
    const std::string folder = folderOf(file);
    const std::string pattern = file.substr(folder.size());
    const NumberPattern number = numberPatternIn(pattern);
    const bool wildcard = isWildcard(pattern);
    if (number.at == std::string::npos && !wildcard) return {};
    const auto matches = [&](const std::string& name) {
        return number.at != std::string::npos ? printedBy(pattern, number, name)
                                              : wildcardMatches(pattern, name);
    };
    // A series' first file before any other: numbered names first, lower numbers (shorter
    // names) before higher.
    const auto numbered = [](const std::string& name) {
        const SeriesName split = splitSeriesName(name.data(), name.size());
        return split.digitWidth > 0;
    };
    const auto before = [&](const std::string& a, const std::string& b) {
        if (numbered(a) != numbered(b)) return numbered(a);
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    };
    std::vector<std::string> names;
    std::string first;
    if (listFolder(folder, names))
        for (const std::string& name : names)
            if (matches(name) && pathKind(folder + name) == PathKind::RegularFile &&
                (first.empty() || before(name, first)))
                first = name;
    const std::string what =
        number.at != std::string::npos ? "a frame number pattern" : "a wildcard";
    std::string hint = "qorix-host takes one file of the series, not " + what + "; ";
    if (first.empty())
        return hint + "no file " + (folder.empty() ? "here" : "in " + folder) + " matches it";
    return hint + "give its first file, such as " + folder + first +
           ", and the whole series is read";
}

// Why openFile refused file, in plain words, from what the host itself finds there.
std::string openFailureHint(const std::string& file)
{
    const PathKind kind = pathKind(file);
    // On Windows, where no shell expands a wildcard, a quoted one is what a user types.
    if (kind != PathKind::RegularFile && kind != PathKind::Directory)
        if (const std::string hint = patternHint(file); !hint.empty()) return hint;
    if (kind == PathKind::Missing) return "no such file";
    if (file.size() > kLongestName)
        return "its name is " + std::to_string(file.size()) +
               " bytes long, and the plug-in takes names of at most " +
               std::to_string(kLongestName) + " bytes; move the series to a shorter path";
    if (kind == PathKind::Directory) return "it is a folder; " + oneFileOf(file);
    if (kind == PathKind::Other) return "not a regular file";
    const FrameHeader header = readFrameHeader(file);
    switch (header.state) {
    case HeaderState::Missing: return "no such file";
    case HeaderState::NotAFile: return "not a regular file";
    case HeaderState::Unreadable: return "it cannot be opened: " + header.reason;
    case HeaderState::NoHeader:
    case HeaderState::Read: break;
    }
    if (header.stamp.size == 0) return "the file is empty";
    if (!header.signature) return "not a PNG file (it does not start with the PNG signature)";
    const SeriesNames names = seriesNamesOf(file);
    if (names.firstNumber > kLargestFrameNumber)
        return "the number in its name passes " + std::to_string(kLargestFrameNumber) +
               ", the largest a frame can have";
    if (names.extension.size() > kLongestExtension)
        return "its extension is " + std::to_string(names.extension.size()) +
               " bytes long, and the plug-in takes extensions of at most " +
               std::to_string(kLongestExtension) + " bytes";
    return refusedDespite(header) + " whose name fits a numbered series";
}

// Why the plug-in at path did not load, in words that say what to do.
std::string loadFailureHint(const std::string& path, const std::string& systemReason)
{
    if (pathKind(path) == PathKind::Missing)
        return "there is no such file; keep qorix-host in the folder it was unpacked or installed "
               "in, "
               "beside the plug-in, or name the plug-in with --plugin PATH";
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
    std::vector<PluginMessage> messages = caught.take();
    for (PluginMessage& message : messages)
        message.level = message.caption == kWarningCaption      ? MessageLevel::Warning
                        : message.caption == kFatalErrorCaption ? MessageLevel::Error
                                                                : MessageLevel::Other;
    return messages;
}

struct Unreadable {
    FailureKind kind = FailureKind::Failed;
    std::string words;  // "" for running out of memory, whose words are the caller's
};

// Why a frame file the plug-in could not read or describe gives nothing, from what the
// plug-in said and what the host finds there now.
Unreadable unreadableBecause(const std::vector<PluginMessage>& messages, const std::string& path)
{
    std::vector<PluginMessage> errors;
    for (const PluginMessage& message : messages)
        if (message.level == MessageLevel::Error) errors.push_back(message);
    // Memory the decoder could not have says nothing about the file.
    if (saysOutOfMemory(errors)) return {FailureKind::OutOfMemory, {}};
    // What the host sees comes first: the decoder's words ("Read Error") are the same for a
    // file cut short and an empty one.
    const std::string look = frameFileLook(path);
    if (!errors.empty())
        return {FailureKind::Damaged, look.empty()
                                          ? "it is damaged: " + joinedTexts(errors)
                                          : look + "; the decoder says: " + joinedTexts(errors)};
    if (!look.empty()) return {FailureKind::Damaged, look};
    const FrameHeader header = readFrameHeader(path);
    switch (header.state) {
    case HeaderState::Missing: return {FailureKind::Missing, "the file is missing"};
    case HeaderState::NotAFile: return {FailureKind::Missing, "it is not a regular file"};
    case HeaderState::Unreadable:
        return {FailureKind::Missing, "it cannot be opened: " + header.reason};
    case HeaderState::NoHeader: return {FailureKind::NotPng, "it is not a PNG file"};
    case HeaderState::Read: break;
    }
    if (header.greyscale())
        return {FailureKind::Greyscale,
                "it is greyscale, and a series must start with a colour frame: open the series "
                "at a later colour file, or convert the files to RGB first"};
    return {FailureKind::Refused, refusedDespite(header)};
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

std::string messageLine(const PluginMessage& message, std::int64_t frameIndex,
                        const std::string& fileName)
{
    return levelName(message) + ": frame " + std::to_string(frameIndex) + " (" + fileName +
           "): " + message.text;
}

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
    std::snprintf(text, sizeof(text), "0x%08lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
    return text;
}

Plugin::Plugin(const std::string& path, bool verbose)
    : path_(path), verbose_(verbose), module_(std::make_unique<PluginModule>(path))
{
    // Before any call into the plug-in and before any reading thread exists.
    prepareMessageCatching();
    if (!module_->loaded())
        throw HostError("cannot load the plug-in " + path + ": " +
                        loadFailureHint(path, module_->error()));
    // Before its first call, which may show a message. Where an import cannot be taken, the
    // window hook of each MessageCatch still catches the boxes that can be made.
    module_->catchItsMessages();
    auto getPluginInfo = reinterpret_cast<GetPluginInfoExport>(module_->find("vfGetPluginInfo"));
    auto getPluginFunc = reinterpret_cast<GetPluginFuncExport>(module_->find("vfGetPluginFunc"));
    if (getPluginInfo == nullptr || getPluginFunc == nullptr)
        throw HostError("the plug-in " + path + " lacks vfGetPluginInfo or vfGetPluginFunc");
    info_.size = sizeof(PluginInfo);
    if (const HRESULT result = getPluginInfo(&info_); result != S_OK)
        throw HostError("vfGetPluginInfo failed with " + formatResult(result) + " for " + path);
    operations_.size = sizeof(PluginFunc);
    if (const HRESULT result = getPluginFunc(&operations_); result != S_OK)
        throw HostError("vfGetPluginFunc failed with " + formatResult(result) + " for " + path);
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
    const std::string self = executablePath();
    if (self.empty()) return kPluginFileName;
    // Cut as a string: a std::filesystem::path made from it would take the system's narrow
    // text for UTF-8 on the way back, and a folder named outside ASCII would be lost.
    const std::string folder = folderOf(self);
    const std::string beside = folder + kPluginFileName;
    const std::string installedFolder = kPluginFromHostFolder;
    if (pathKind(beside) != PathKind::Missing || installedFolder.empty()) return beside;
    // Where cmake --install puts it, relative to the installed host.
    const std::string installed = folder + installedFolder + "/" + kPluginFileName;
    return pathKind(installed) != PathKind::Missing ? installed : beside;
}

OpenSeries::OpenSeries(const Plugin& plugin, const std::string& file)
    : operations_(plugin.operations()), verbose_(plugin.verbose()), file_(file),
      names_(seriesNamesOf(file))
{
    if (const HRESULT result = operations_.openFile(file.c_str(), &handle_); result != S_OK) {
        handle_ = nullptr;
        throw HostError(
            "cannot open " + file + ": " + openFailureHint(file) +
                callNote("openFile failed with " + formatResult(result) + " for " + file),
            FailureKind::CannotOpen);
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
        MessageCatch caught;
        described = operations_.getStreamInfo(handle_, kOnlyStream, &info_);
        descriptionMessages_ = takeMessages(caught);
    }
    if (described != S_OK) {
        operations_.closeFile(handle_);
        const std::string first = frameFileName(0);
        const Unreadable unreadable = unreadableBecause(descriptionMessages_, framePath(0));
        std::string why =
            unreadable.kind == FailureKind::OutOfMemory
                ? "out of memory reading the first frame, " + first
                : "the first frame, " + first + ", cannot be read: " + unreadable.words;
        // A name without digits opens the series that starts at number 0 of its name.
        if (names_.digitWidth == 0 && framePath(0) != file)
            why =
                file.substr(fileNameStart(file)) + " has no number, so its series is " + first +
                ", " + names_.fileName(1) + ", ...; " + first + " " +
                (pathKind(framePath(0)) == PathKind::Missing ? "does not exist" : "cannot be read");
        throw HostError(
            why + callNote("getStreamInfo failed with " + formatResult(described) + " for " + file),
            unreadable.kind);
    }
    frameCount_ = static_cast<std::int64_t>((std::uint64_t{info_.frameCountHigh} << 32) |
                                            info_.frameCountLow);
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
    const std::uint64_t lineStep = std::uint64_t{info_.width} * 3;
    if (lineStep > kMaxLineStep ||
        lineStep * info_.height > std::numeric_limits<std::size_t>::max() / 2)
        fail("describes frames too large for this host");
    frameBytes_ = static_cast<std::size_t>(lineStep * info_.height);
}

OpenSeries::~OpenSeries()
{
    if (handle_ != nullptr) operations_.closeFile(handle_);
}

std::string OpenSeries::framePath(std::int64_t frameIndex) const
{
    return names_.path(names_.firstNumber + frameIndex);
}

std::string OpenSeries::frameFileName(std::int64_t frameIndex) const
{
    return names_.fileName(names_.firstNumber + frameIndex);
}

FrameOutcome OpenSeries::readFrame(std::int64_t frameIndex, void* buffer,
                                   std::int32_t lineStep) const
{
    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    request.frameLow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex));
    request.frameHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex) >> 32);
    request.buffer = buffer;
    request.lineStep = lineStep;
    FrameOutcome outcome;
    MessageCatch caught;
    outcome.result = operations_.readData(handle_, kOnlyStream, &request);
    outcome.messages = takeMessages(caught);
    return outcome;
}

FrameOutcome OpenSeries::readPacked(std::int64_t frameIndex, std::uint8_t* buffer) const
{
    return readFrame(frameIndex, buffer, static_cast<std::int32_t>(info_.width * 3));
}

std::string OpenSeries::readFailure(std::int64_t frameIndex, const FrameOutcome& outcome) const
{
    const std::string frame =
        "frame " + std::to_string(frameIndex) + " (" + frameFileName(frameIndex) + ")";
    const Unreadable unreadable = unreadableBecause(outcome.messages, framePath(frameIndex));
    return (unreadable.kind == FailureKind::OutOfMemory
                ? "out of memory reading " + frame
                : frame + " cannot be read: " + unreadable.words) +
           callNote("readData failed with " + formatResult(outcome.result) + " for frame " +
                    std::to_string(frameIndex) + " of " + file_);
}

std::string OpenSeries::callNote(const std::string& call) const
{
    return verbose_ ? " (" + call + ")" : std::string();
}

std::string OpenSeries::unnumberedNote() const
{
    const std::string name = file_.substr(fileNameStart(file_));
    if (names_.digitWidth != 0 || framePath(0) == file_) return {};
    // The plug-in only checks that the file given is a PNG file; it counts and reads the
    // frames from number 0 of the name on.
    return name + " has no number before its extension, so the plug-in reads the series " +
           frameFileName(0) + ", " + frameFileName(1) + ", ...: frame 0 is " + frameFileName(0) +
           ", and " + name + "'s own picture is no frame of it";
}
