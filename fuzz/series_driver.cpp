/*
 * Turns raw input bytes into files in a scratch directory, runs the plugin's function table over
 * them and reports the first broken expectation as text. An empty string means that nothing was
 * found, or that the input could not be used. Both drivers empty the directory first, so files of
 * an earlier input cannot join the series. After a successful open, describeAndRead asks for the
 * stream description and passes its geometry to readOneFrame, which sizes a guarded block from it.
 * The handle is then closed, unless driveSeriesName hands it to its caller.
 */
#include "series_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "file_bytes.h"

namespace {

// A host allocates what the description asks for; the driver stops at this many pixels so a
// header that claims a huge frame costs no time. libpng still decodes later frames whole.
constexpr std::uint64_t kMaxDescribedPixels = std::uint64_t{1} << 22;
// Not zero, so the black that a frame transfer writes shows up against memory that was left alone.
constexpr unsigned char kUntouched = 0xA5;
constexpr std::size_t kGuardBytes = 16;
// Makes lineStep differ from the packed row size: a 2-pixel row holds 6 bytes but the next starts
// 9 bytes on, so a transfer that ignored the step would write into the gap.
constexpr std::size_t kRowGap = 3;
constexpr std::size_t kSignatureSize = 8;
constexpr std::uint8_t kSignature[kSignatureSize] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A 2x2 8-bit RGB frame and a 2x2 8-bit greyscale frame.
constexpr std::uint8_t kColourFrame[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A,
    0x73, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xE0, 0x12, 0x91, 0xD3,
    0x30, 0xB2, 0x61, 0x70, 0x0B, 0x88, 0x4A, 0xC9, 0xAB, 0x00, 0x00, 0x0F, 0x18, 0x03, 0x0D, 0xB9,
    0xB9, 0xE8, 0x64, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr std::uint8_t kGreyFrame[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x57,
    0xDD, 0x52, 0xF8, 0x00, 0x00, 0x00, 0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60,
    0x64, 0x62, 0x60, 0x66, 0x01, 0x00, 0x00, 0x1D, 0x00, 0x0B, 0x10, 0xDD, 0x1C, 0x70, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
constexpr char kNotPng[] = "not a PNG file";

// Arbitrary files may be refused, so failure is a valid outcome; a result other than these two is
// a finding.
bool isResult(HRESULT result)
{
    return result == S_OK || result == E_FAIL;
}

// Callers pass -1 as the index when the finding concerns no particular frame.
std::string describe(const char* what, std::int64_t frameIndex, HRESULT result)
{
    char text[160];
    std::snprintf(text, sizeof(text), "%s (frame index %lld, result 0x%08X)", what,
                  static_cast<long long>(frameIndex), static_cast<unsigned>(result));
    return text;
}

// A directory that cannot be opened yields the end iterator, so nothing is removed.
void emptyDirectory(const std::filesystem::path& dir)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Turns an exception into false, since a name taken from the input may be one the file system
// refuses.
bool writeQuietly(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size)
{
    try {
        writeFileBytes(path, std::vector<std::uint8_t>(bytes, bytes + size));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// One read of frameIndex into a block with guard bytes around it and a gap after every row.
// The row step alternates in sign so both directions are exercised.
std::string readOneFrame(const PluginFunc& ops, SequenceHandle* handle, std::int64_t frameIndex,
                         std::uint32_t width, std::uint32_t height, bool described)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const std::size_t step = rowBytes + kRowGap;
    // At least one row, so that rows - 1 below cannot wrap and a height of 0 still gets a row's
    // worth of block.
    const std::size_t rows = std::max<std::uint32_t>(height, 1);
    std::vector<unsigned char> block(kGuardBytes + step * rows + kGuardBytes, kUntouched);
    const bool upwards = (frameIndex % 2) == 1;
    // Upwards, row 0 goes to the last slot. For 2x2 the step is 9 and the block 16 + 18 + 16 = 50
    // bytes: top is offset 25, and row 1 lands at offset 16.
    unsigned char* top = block.data() + kGuardBytes + (upwards ? step * (rows - 1) : 0);

    FrameRequest request{};
    request.size = sizeof(FrameRequest);
    request.frameLow = static_cast<std::uint32_t>(frameIndex);
    request.frameHigh = static_cast<std::uint32_t>(static_cast<std::uint64_t>(frameIndex) >> 32);
    request.buffer = top;
    // The step is unsigned, so it is widened to a signed type before it is negated; negating it
    // directly would wrap to a huge value.
    request.lineStep = static_cast<std::int32_t>(upwards ? -static_cast<std::int64_t>(step)
                                                         : static_cast<std::int64_t>(step));
    const FrameRequest before = request;
    const HRESULT result = ops.readData(handle, kOnlyStream, &request);
    if (!isResult(result)) return describe("readData gave another result", frameIndex, result);
    if (std::memcmp(&before, &request, sizeof(FrameRequest)) != 0)
        return describe("readData wrote its request", frameIndex, result);
    // The frame transfer writes only after a whole frame has decoded, so a failure must leave even
    // the rows untouched, not just the guards.
    if (result != S_OK) {
        for (unsigned char byte : block)
            if (byte != kUntouched)
                return describe("a failed read wrote memory", frameIndex, result);
        return {};
    }
    if (!described)
        return describe("a frame was delivered without a description", frameIndex, result);
    // Both directions fill the same slots, so one test serves them. With 6-byte rows and a step of
    // 9, offset 22 gives (22 - 16) % 9 = 6, a gap byte, while offset 25 gives 0, the start of the
    // next row.
    for (std::size_t i = 0; i < block.size(); ++i) {
        const bool inBlock = i >= kGuardBytes && i < kGuardBytes + step * rows;
        const bool inRow = inBlock && (i - kGuardBytes) % step < rowBytes;
        if (!inRow && block[i] != kUntouched)
            return describe("a read wrote outside the rows", frameIndex, result);
    }
    return {};
}

// Describes the stream and reads every frame, and the first index past the end.
std::string describeAndRead(const PluginFunc& ops, SequenceHandle* handle,
                            std::int32_t expectedCount)
{
    StreamInfo info{};
    // The fill lets the checks below tell written fields from skipped ones. It also overwrites
    // size, which therefore has to be set afterwards or getStreamInfo refuses the record.
    std::memset(&info, kUntouched, sizeof(info));
    info.size = sizeof(StreamInfo);
    const HRESULT described = ops.getStreamInfo(handle, kOnlyStream, &info);
    if (!isResult(described)) return describe("getStreamInfo gave another result", -1, described);
    // Checked even after a failure, because describeStream writes these words before it looks for
    // a description.
    if (info.frameCountHigh != 0 || info.reservedA != 0 || info.reservedB != 0)
        return describe("getStreamInfo left count or reserved words", -1, described);
    const auto frameCount = static_cast<std::int32_t>(info.frameCountLow);
    // A negative expectedCount means that the caller cannot predict the count.
    if (expectedCount >= 0 && frameCount != expectedCount)
        return describe("getStreamInfo counted another series", frameCount, described);

    // Without a description the reads are still tried, into a block for a 2x2 frame, and must fail
    // without writing to it.
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    if (described == S_OK) {
        if (info.bitsPerPixel != 24) return describe("bitsPerPixel is not 24", -1, described);
        width = info.width;
        height = info.height;
        // The product is taken in 64 bits: 1000000 x 1000000 would overflow 32.
        if (static_cast<std::uint64_t>(width) * height > kMaxDescribedPixels) return {};
    } else {
        // Looks at the twelve bytes that begin at width, so it depends on how StreamInfo lays out
        // the fields there.
        const unsigned char* geometry = reinterpret_cast<const unsigned char*>(&info.width);
        for (std::size_t i = 0; i < 3 * sizeof(std::uint32_t); ++i)
            if (geometry[i] != kUntouched)
                return describe("a failed description wrote the geometry", -1, described);
    }
    // A count of 3 tries indexes 0 to 3, and a count of 0 still tries index 0. The 64-bit index
    // can step past the largest 32-bit count without overflow.
    for (std::int64_t frameIndex = 0; frameIndex <= frameCount; ++frameIndex) {
        std::string finding =
            readOneFrame(ops, handle, frameIndex, width, height, described == S_OK);
        if (!finding.empty()) return finding;
    }
    return {};
}

}  // namespace

// Returns at least one piece, so callers may use the first without a check; empty input, or a
// separator at either end, gives an empty piece.
std::vector<std::vector<std::uint8_t>> splitFrames(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::vector<std::uint8_t>> frames;
    const std::size_t separatorSize = sizeof(kFrameSeparator) - 1;
    const auto* const separator = reinterpret_cast<const std::uint8_t*>(kFrameSeparator);
    const std::uint8_t* start = data;
    const std::uint8_t* const end = data + size;
    // Stops one short of the maximum to leave room for the remainder, which keeps any further
    // separators as ordinary bytes.
    while (frames.size() + 1 < kMaxFrames) {
        const std::uint8_t* cut = std::search(start, end, separator, separator + separatorSize);
        if (cut == end) break;
        frames.emplace_back(start, cut);
        start = cut + separatorSize;
    }
    frames.emplace_back(start, end);
    return frames;
}

std::string driveFrameFiles(const PluginFunc& ops, const std::filesystem::path& dir,
                            const std::uint8_t* data, std::size_t size)
{
    emptyDirectory(dir);
    const auto frames = splitFrames(data, size);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto name = dir / ("f" + std::to_string(i + 1) + ".png");
        // Gives up without a finding: with a file missing, the series would be shorter than the
        // count expected below, through no error of the plugin.
        if (!writeQuietly(name, frames[i].data(), frames[i].size())) return {};
    }
    // The files are numbered from 1 without a gap, so opening the first should count them all.
    const std::string first = (dir / "f1.png").string();
    SequenceHandle* handle = nullptr;
    const HRESULT opened = ops.openFile(first.c_str(), &handle);
    if (!isResult(opened)) return describe("openFile gave another result", -1, opened);
    const bool signature = frames[0].size() >= kSignatureSize &&
                           std::equal(kSignature, kSignature + kSignatureSize, frames[0].begin());
    // Opening must succeed exactly when the first file begins with the eight signature bytes; what
    // follows them, and the later files, must not matter.
    if ((opened == S_OK) != signature)
        return describe("openFile judged the signature wrongly", -1, opened);
    if (opened != S_OK) return {};
    std::string finding = describeAndRead(ops, handle, static_cast<std::int32_t>(frames.size()));
    ops.closeFile(handle);
    return finding;
}

// The name is the input up to its first zero byte, or all of it when there is none. An empty
// result marks the input as unusable.
std::string seriesNamePath(const std::filesystem::path& dir, const std::uint8_t* data,
                           std::size_t size)
{
    const auto* const end = data + size;
    const auto* const cut = std::find(data, end, std::uint8_t{0});
    const std::string name(data, cut);
    // The name stays inside dir: it may not climb out of it.
    if (name.empty() || name.find("..") != std::string::npos) return {};
    // Joined as text, because the path operator would drop dir when the name starts with a slash.
    return dir.string() + "/" + name;
}

// After the name come zero-separated parts, each a selector byte and a file name. The input
// "f1.png", 0, "4f1.png", 0, "5f2.png" opens f1.png after creating it in colour ('4' is 52, 52 % 4
// = 0) and f2.png in grey (53 % 4 = 1).
std::string driveSeriesName(const PluginFunc& ops, const std::filesystem::path& dir,
                            const std::uint8_t* data, std::size_t size,
                            SequenceHandle** openedHandle)
{
    emptyDirectory(dir);
    const std::string path = seriesNamePath(dir, data, size);
    if (path.empty()) return {};
    const auto* const end = data + size;
    const auto* part = std::find(data, end, std::uint8_t{0});
    // Here part stands on a zero byte or at the end, so stepping over it stays within the input.
    while (part != end) {
        ++part;
        const auto* const next = std::find(part, end, std::uint8_t{0});
        // An empty part has no selector byte to read, so it is skipped.
        if (next != part) {
            std::string name(part + 1, next);
            // Without slashes each file lands directly in dir; the two names excluded next would
            // denote directories.
            std::replace(name.begin(), name.end(), '/', '_');
            if (!name.empty() && name != "." && name != "..") {
                const auto file = dir / name;
                switch (*part % 4) {
                case 0: writeQuietly(file, kColourFrame, sizeof(kColourFrame)); break;
                case 1: writeQuietly(file, kGreyFrame, sizeof(kGreyFrame)); break;
                // Has a valid signature but no header, so it can be opened yet not described.
                case 2: writeQuietly(file, kSignature, sizeof(kSignature)); break;
                default:
                    // The length leaves out the string's terminating zero.
                    writeQuietly(file, reinterpret_cast<const std::uint8_t*>(kNotPng),
                                 sizeof(kNotPng) - 1);
                    break;
                }
            }
        }
        part = next;
    }
    SequenceHandle* handle = nullptr;
    const HRESULT opened = ops.openFile(path.c_str(), &handle);
    if (!isResult(opened)) return describe("openFile gave another result", -1, opened);
    if (opened != S_OK) {
        // The pointer started null, so another value here was stored by the refused call.
        if (handle != nullptr) return describe("a refused open stored a handle", -1, opened);
        return {};
    }
    std::string finding = describeAndRead(ops, handle, -1);
    // Only a handle without a finding is passed on, and the caller must then close it; otherwise
    // it is closed here and the caller's pointer stays as it was.
    if (openedHandle != nullptr && finding.empty()) {
        *openedHandle = handle;
        return finding;
    }
    ops.closeFile(handle);
    return finding;
}
