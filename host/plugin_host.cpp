/*
 * Loads a plug-in module, fetches its description and operation table through its two exports, and
 * opens and reads one series through that table. A Plugin has to exist first and outlive its
 * OpenSeries objects, which hold a reference to its table. The constructors check what the plug-in
 * hands back, so the later reads do without those checks. Failures are thrown as HostError, except
 * in readFrame, which passes the plug-in's result on.
 */
#include "plugin_host.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host_platform.h"

namespace {

constexpr char kPluginFileName[] = "qorix.vfp";

// A hint for a file openFile refused, from what the host itself can see.
std::string openFailureHint(const std::string& file)
{
    // Runs after the refusal and looks at the path afresh, so it is a hint and not the plug-in's
    // own reason. A regular file whose size cannot be had gets the last, general answer.
    switch (pathKind(file)) {
    case PathKind::Missing: return "no such file";
    case PathKind::Directory: return "it is a directory";
    case PathKind::Other: return "not a regular file";
    case PathKind::RegularFile: break;
    }
    std::uint64_t size = 0;
    if (fileSize(file, size) && size == 0) return "the file is empty";
    return "not a PNG file, or its name does not fit a numbered series";
}

}  // namespace

std::string formatResult(HRESULT result)
{
    char text[16];
    // The step through uint32_t keeps a negative result from being sign-extended where long has 64
    // bits: -2147467259 prints as 0x80004005, ten characters and the terminator.
    std::snprintf(text, sizeof(text), "0x%08lX",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(result)));
    return text;
}

Plugin::Plugin(const std::string& path) : path_(path), module_(std::make_unique<PluginModule>(path))
{
    if (!module_->loaded())
        throw HostError("cannot load the plug-in " + path + ": " + module_->error());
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
    // Tested once here, because OpenSeries calls these five without looking for null.
    if (operations_.openFile == nullptr || operations_.closeFile == nullptr ||
        operations_.getFileInfo == nullptr || operations_.getStreamInfo == nullptr ||
        operations_.readData == nullptr)
        throw HostError("the plug-in " + path + " left an operation of its table empty");
    // The record may come back with its text fields unterminated; terminate them here once.
    info_.description[sizeof(info_.description) - 1] = '\0';
    info_.fileFilter[sizeof(info_.fileFilter) - 1] = '\0';
}

// Defined here because the header only declares PluginModule, and unique_ptr needs the complete
// type to delete it.
Plugin::~Plugin() = default;

std::string defaultPluginPath()
{
    const std::string self = executablePath();
    // When the host's own path is unknown, the bare file name is returned, without a folder.
    if (self.empty()) return kPluginFileName;
    // Cut as a string: a std::filesystem::path made from it would take the system's narrow
    // text for UTF-8 on the way back, and a folder named outside ASCII would be lost.
    return self.substr(0, fileNameStart(self)) + kPluginFileName;
}

// A constructor that throws never gets its destructor run, so every failure after openFile has
// succeeded must close the handle itself before it throws.
OpenSeries::OpenSeries(const Plugin& plugin, const std::string& file)
    : operations_(plugin.operations()), file_(file)
{
    if (const HRESULT result = operations_.openFile(file.c_str(), &handle_); result != S_OK) {
        handle_ = nullptr;
        throw HostError("openFile failed with " + formatResult(result) + " for " + file + " (" +
                        openFailureHint(file) + ")");
    }
    // Only the call's result counts here; the record's contents are not used.
    FileInfo fileInfo{};
    fileInfo.size = sizeof(FileInfo);
    if (const HRESULT result = operations_.getFileInfo(handle_, &fileInfo); result != S_OK) {
        operations_.closeFile(handle_);
        throw HostError("getFileInfo failed with " + formatResult(result) + " for " + file);
    }
    info_.size = sizeof(StreamInfo);
    if (const HRESULT result = operations_.getStreamInfo(handle_, kOnlyStream, &info_);
        result != S_OK) {
        operations_.closeFile(handle_);
        throw HostError("getStreamInfo failed with " + formatResult(result) + " for " + file +
                        " (the first frame cannot be read, is damaged, or is greyscale)");
    }
    // Joins the two 32-bit halves: high 1 and low 5 give 4294967301. A count with the top bit set
    // turns negative and is refused by the test for at least one frame.
    frameCount_ = static_cast<std::int64_t>((std::uint64_t{info_.frameCountHigh} << 32) |
                                            info_.frameCountLow);
    // Closes the handle and throws, so no check below goes on after calling it.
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
    // The row step is tested first: once it fits 31 bits, its product with a 32-bit height stays
    // below 2^63 and cannot wrap. A width of 1920 gives a step of 5760, and with 1080 rows 6220800
    // bytes.
    if (lineStep > kMaxLineStep || lineStep * info_.height > std::numeric_limits<std::size_t>::max() / 2)
        fail("describes frames too large for this host");
    frameBytes_ = static_cast<std::size_t>(lineStep * info_.height);
}

OpenSeries::~OpenSeries()
{
    if (handle_ != nullptr) operations_.closeFile(handle_);
}

// The request lives on the caller's stack and no member is changed, so simultaneous calls share
// only the handle and the table. The index is not checked against frameCount here.
HRESULT OpenSeries::readFrame(std::int64_t frameIndex, void* buffer, std::int32_t lineStep) const noexcept
{
    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    request.frameLow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex));
    request.frameHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex) >> 32);
    request.buffer = buffer;
    request.lineStep = lineStep;
    return operations_.readData(handle_, kOnlyStream, &request);
}

void OpenSeries::readPacked(std::int64_t frameIndex, std::uint8_t* buffer) const
{
    // The constructor refused widths whose three bytes per pixel exceed the int32_t range, so this
    // cast keeps the value.
    const HRESULT result = readFrame(frameIndex, buffer, static_cast<std::int32_t>(info_.width * 3));
    if (result != S_OK) throw HostError(readFailure(frameIndex, result));
}

// Kept apart from readPacked so that a caller of readFrame can word a failure alike. The causes in
// brackets are fixed text, not worked out from the result.
std::string OpenSeries::readFailure(std::int64_t frameIndex, HRESULT result) const
{
    return "readData failed with " + formatResult(result) + " for frame " +
           std::to_string(frameIndex) + " of " + file_ +
           " (the frame file is missing, unreadable or damaged)";
}
