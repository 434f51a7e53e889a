/*
 * Splits a frame file's name into prefix, number and extension, rebuilds the name of any number
 * from them, and searches the folder for files of the series past its last frame. The same name
 * building gives the first missing file and decides which folder entries belong to the series. A
 * small reader takes size and colour type from the start of a PNG file; the search uses it to
 * explain why a file that exists was not taken as the next frame.
 */
#include "series_files.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "file_system.h"
#include "sequence/series_name.h"

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, the chunk's length and type, width, height, bit depth and colour type.
constexpr std::size_t kHeaderBytes = 26;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::uint32_t bigEndian(const unsigned char* bytes)
{
    // The bytes are widened before the shift, so a top byte of 0x80 or more does not run into an
    // int's sign. 00 00 07 80 gives 1920.
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace

std::string SeriesNames::path(std::int64_t frameNumber) const
{
    // Room for the parts and the longest number; the plug-in's own limit is checked apart.
    std::vector<char> name(prefix.size() + extension.size() + static_cast<std::size_t>(digitWidth) +
                           24);
    if (!formatSeriesName(prefix.data(), prefix.size(), static_cast<std::size_t>(digitWidth),
                          frameNumber, extension.data(), extension.size(), name.data(),
                          name.size()))
        return {};
    // The string ends at the first zero byte, so the buffer's unused rest is dropped. An empty
    // result means that the name could not be built.
    return name.data();
}

std::string SeriesNames::fileName(std::int64_t frameNumber) const
{
    const std::string full = path(frameNumber);
    return full.substr(fileNameStart(full));
}

SeriesNames seriesNamesOf(const std::string& file)
{
    const SeriesName split = splitSeriesName(file.data(), file.size());
    SeriesNames names;
    // The prefix keeps the folder, which is why path gives a full path and fileName has to cut it.
    // The digits themselves are dropped; their count and value are enough to rebuild them.
    names.prefix = file.substr(0, split.prefixLength);
    names.extension = file.substr(split.extensionStart);
    names.digitWidth = static_cast<int>(split.digitWidth);
    names.firstNumber = split.firstNumber;
    return names;
}

FrameHeader readFrameHeader(const std::string& path)
{
    FrameHeader header;
    std::FILE* file = nullptr;
    switch (openRegularFile(path, file, header.stamp, header.reason)) {
    case OpenResult::Missing: return header;
    case OpenResult::NotAFile: header.state = HeaderState::NotAFile; return header;
    case OpenResult::Unreadable: header.state = HeaderState::Unreadable; return header;
    case OpenResult::Opened: break;
    }
    unsigned char bytes[kHeaderBytes] = {};
    const std::size_t got = std::fread(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
    // Stands unless all the tests below pass. A PNG file cut off after its signature therefore
    // ends as NoHeader with signature true.
    header.state = HeaderState::NoHeader;
    header.signature = got >= sizeof(kPngSignature) &&
                       std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes);
    if (got != sizeof(bytes) || !header.signature) return header;
    // PNG's first chunk is IHDR, with 13 bytes of data; anything else leaves the size unread.
    if (bigEndian(bytes + 8) != 13 || std::string(bytes + 12, bytes + 16) != "IHDR") return header;
    header.state = HeaderState::Read;
    header.width = bigEndian(bytes + 16);
    header.height = bigEndian(bytes + 20);
    header.colorType = bytes[25];
    return header;
}

namespace {

// Why the plug-in did not take the file at path, which exists, as the frame numbered number.
std::string notTakenBecause(const std::string& path, std::int64_t number)
{
    // The number and the name's length are judged first, as they need no file to be opened.
    if (number > kLargestFrameNumber)
        return "its number is past the largest the plug-in takes (" +
               std::to_string(kLargestFrameNumber) + ")";
    if (path.size() > kLongestName)
        return "its name is " + std::to_string(path.size()) +
               " bytes long, and the plug-in takes names of at most " +
               std::to_string(kLongestName) + " bytes";
    const FrameHeader header = readFrameHeader(path);
    switch (header.state) {
    case HeaderState::Unreadable: return "it cannot be read: " + header.reason;
    // Asked only about a path that was found to exist, so an open that finds nothing is put down
    // to a link without a target.
    case HeaderState::Missing: return "it is a link to nothing";
    case HeaderState::NotAFile:
        return pathKind(path) == PathKind::Directory ? "it is a directory"
                                                     : "it is not a regular file";
    case HeaderState::Read:
    case HeaderState::NoHeader: break;
    }
    return "it cannot be read";
}

}  // namespace

std::optional<PastTheEnd> findPastTheEnd(const SeriesNames& names, std::int64_t frameCount,
                                         const std::function<bool()>& stopNow)
{
    // The number after the last frame: a series from 1 with 4 frames gives 5. If shot0005.png is
    // absent and shot0006.png and shot0007.png exist, the result counts 2 files, from shot0006.png
    // to shot0007.png.
    const std::int64_t missingNumber = names.firstNumber + frameCount;
    // The folder as this system splits paths: on POSIX a backslash is part of a name.
    const std::string missing = names.path(missingNumber);
    const std::size_t nameStart = fileNameStart(missing);
    // A file name that starts beyond the prefix would make the substr on the prefix below throw.
    if (missing.empty() || nameStart > names.prefix.size()) return std::nullopt;
    PastTheEnd past;
    past.firstMissing = names.fileName(missingNumber);
    // A file with this very name exists although the series ended before it, so it is reported
    // even when nothing follows.
    past.firstMissingUnreadable = pathExists(missing);
    if (past.firstMissingUnreadable) past.notTakenBecause = notTakenBecause(missing, missingNumber);
    // No frame can follow one past the largest number.
    if (missingNumber > kLargestFrameNumber)
        return past.firstMissingUnreadable ? std::optional<PastTheEnd>(past) : std::nullopt;
    const std::string namePrefix = names.prefix.substr(nameStart);
    std::vector<std::string> entries;
    // Without a listing the files after the gap stay unknown, but a first file that was not taken
    // is still reported.
    if (!listFolder(missing.substr(0, nameStart), entries, stopNow))
        return past.firstMissingUnreadable ? std::optional<PastTheEnd>(past) : std::nullopt;
    // Both start outside the range of valid numbers, so the first match replaces both.
    std::int64_t lowest = kLargestFrameNumber + 1, highest = -1;
    for (const std::string& name : entries) {
        // Stopping early keeps what was counted so far, so the result may then cover only part of
        // the folder.
        if (stopNow && stopNow()) break;
        // At least one character must lie between prefix and extension. This keeps the two from
        // overlapping and the digits from being empty, which std::stoll would throw on.
        if (name.size() <= namePrefix.size() + names.extension.size()) continue;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
        if (name.compare(name.size() - names.extension.size(), names.extension.size(),
                         names.extension) != 0)
            continue;
        const std::string digits = name.substr(namePrefix.size(), name.size() - namePrefix.size() -
                                                                      names.extension.size());
        // Ten digits at most fit a long long, so std::stoll cannot overflow.
        if (digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
        const std::int64_t number = std::stoll(digits);
        // Only the name the series itself would give that number: shot5.png is no frame of
        // shot0001.png's series.
        if (number <= missingNumber || number > kLargestFrameNumber ||
            names.fileName(number) != name)
            continue;
        ++past.files;
        lowest = std::min(lowest, number);
        highest = std::max(highest, number);
    }
    if (past.files == 0 && !past.firstMissingUnreadable) return std::nullopt;
    if (past.files > 0) {
        past.first = names.fileName(lowest);
        past.last = names.fileName(highest);
    }
    return past;
}
