#include "host/core/series_files.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "host/core/errors.h"
#include "host/system/file_system.h"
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
    names.prefix = file.substr(0, split.prefixLength);
    names.extension = file.substr(split.extensionStart);
    names.digitWidth = static_cast<int>(split.digitWidth);
    names.firstNumber = split.firstNumber;
    return names;
}

FrameHeader readFrameHeader(const std::string& path)
{
    FrameHeader header;
    unsigned char bytes[kHeaderBytes] = {};
    std::size_t got = 0;
    switch (readFileStart(path, bytes, sizeof(bytes), got, header.stamp, header.reason)) {
    case OpenResult::Missing: return header;
    case OpenResult::NotAFile: header.state = HeaderState::NotAFile; return header;
    case OpenResult::Unreadable: header.state = HeaderState::Unreadable; return header;
    case OpenResult::Opened: break;
    }
    header.state = HeaderState::NoHeader;
    header.signature = got >= sizeof(kPngSignature) &&
                       std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes);
    if (got != sizeof(bytes) || !header.signature) return header;
    if (bigEndian(bytes + 8) != 13 || std::string(bytes + 12, bytes + 16) != "IHDR") return header;
    header.state = HeaderState::Read;
    header.width = bigEndian(bytes + 16);
    header.height = bigEndian(bytes + 20);
    header.bitDepth = bytes[24];
    header.colorType = bytes[25];
    return header;
}

Reduction reductionOf(const std::string& path)
{
    Reduction reduction;
    std::FILE* file = nullptr;
    FileStamp stamp;
    std::string reason;
    switch (openRegularFile(path, file, stamp, reason)) {
    case OpenResult::Missing:
    case OpenResult::NotAFile: return reduction;
    // The plug-in has just read the file: no look at it must pass for a file with nothing lost.
    case OpenResult::Unreadable: throw HostError("cannot look at " + path + ": " + reason);
    case OpenResult::Opened: break;
    }
    unsigned char signature[sizeof(kPngSignature)] = {};
    if (std::fread(signature, 1, sizeof(signature), file) != sizeof(signature) ||
        !std::equal(std::begin(kPngSignature), std::end(kPngSignature), signature)) {
        std::fclose(file);
        return reduction;
    }
    // Transparency is a chunk of its own for palettes, grey and RGB; it stands before the image
    // data, so the look ends there.
    for (;;) {
        unsigned char chunk[8] = {};
        if (std::fread(chunk, 1, sizeof(chunk), file) != sizeof(chunk)) break;
        const std::uint32_t length = bigEndian(chunk);
        const std::string type(chunk + 4, chunk + 8);
        if (type == "IDAT" || type == "IEND") break;
        if (type == "tRNS") reduction.alpha = true;
        if (type == "IHDR" && length == 13) {
            unsigned char data[13] = {};
            if (std::fread(data, 1, sizeof(data), file) != sizeof(data)) break;
            reduction.sixteenBit = data[8] == 16;
            reduction.alpha = reduction.alpha || data[9] == 4 || data[9] == 6;
            if (std::fseek(file, 4, SEEK_CUR) != 0) break;
            continue;
        }
        // The chunk's data and its check value; PNG lengths stay below 2^31, a long's range.
        if (length > 0x7FFFFFFFu - 4) break;
        if (std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR) != 0) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw HostError("cannot read " + path + " to look at what it holds");
    return reduction;
}

namespace {

// The chunk's type when it is four ASCII letters, "?" when it is no name.
std::string chunkType(const unsigned char* type)
{
    for (int i = 0; i < 4; ++i)
        if (!((type[i] >= 'A' && type[i] <= 'Z') || (type[i] >= 'a' && type[i] <= 'z'))) return "?";
    return std::string(type, type + 4);
}

Finding cutShort(std::uint64_t size, CutPlace place, std::string chunk = {},
                 std::uint64_t runsTo = 0)
{
    Finding finding = findingOf(FindingKind::CutShort);
    finding.endsAt = size;
    finding.cut = place;
    finding.chunk = std::move(chunk);
    finding.runsTo = runsTo;
    return finding;
}

// Walks the chunks of the open PNG file of size bytes from the end of its signature, by their
// lengths alone, to the IEND chunk or the first one that the file ends within.
Finding cutOf(std::FILE* file, std::uint64_t size)
{
    constexpr std::uint64_t kChunkFrame = 12;  // length, type and check value
    std::uint64_t offset = sizeof(kPngSignature);
    std::string after;
    // A file of chunks without data holds at most a twelfth of its size in chunks.
    for (std::uint64_t chunks = 0; chunks <= size / kChunkFrame; ++chunks) {
        if (offset == size)
            return offset == sizeof(kPngSignature) ? cutShort(size, CutPlace::AfterSignature)
                                                   : cutShort(size, CutPlace::AfterChunk, after);
        if (size - offset < 8) return cutShort(size, CutPlace::InsideChunkHead, after);
        unsigned char head[8];
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
            std::fread(head, 1, sizeof(head), file) != sizeof(head))
            return {};
        const std::uint64_t chunkEnd = offset + kChunkFrame + bigEndian(head);
        if (chunkEnd > size)
            return cutShort(size, CutPlace::InsideChunk, chunkType(head + 4), chunkEnd);
        if (std::string(head + 4, head + 8) == "IEND") return {};
        after = chunkType(head + 4);
        offset = chunkEnd;
    }
    return {};
}

}  // namespace

Finding frameFileLook(const std::string& path)
{
    std::FILE* file = nullptr;
    FileStamp stamp;
    std::string reason;
    switch (openRegularFile(path, file, stamp, reason)) {
    case OpenResult::Missing:
    case OpenResult::Unreadable: return {};
    case OpenResult::NotAFile:
        return findingOf(pathKind(path) == PathKind::Directory ? FindingKind::Folder
                                                               : FindingKind::NotRegularFile);
    case OpenResult::Opened: break;
    }
    Finding look;
    unsigned char signature[sizeof(kPngSignature)] = {};
    const std::size_t got = std::fread(signature, 1, sizeof(signature), file);
    if (stamp.size == 0)
        look = findingOf(FindingKind::Empty);
    else if (!std::equal(signature, signature + got, kPngSignature))
        look = {};
    else if (got < sizeof(signature))
        look = cutShort(stamp.size, CutPlace::InsideSignature);
    else
        look = cutOf(file, stamp.size);
    std::fclose(file);
    return look;
}

namespace {

// Why the plug-in did not take the file at path, which exists, as the frame numbered number.
Finding notTakenBecause(const std::string& path, std::int64_t number)
{
    if (number > kLargestFrameNumber) {
        Finding past = findingOf(FindingKind::NumberPastLargest);
        past.limit = kLargestFrameNumber;
        return past;
    }
    if (path.size() > kLongestName) {
        Finding tooLong = findingOf(FindingKind::NameTooLong);
        tooLong.length = path.size();
        tooLong.limit = kLongestName;
        return tooLong;
    }
    const FrameHeader header = readFrameHeader(path);
    switch (header.state) {
    case HeaderState::Unreadable: {
        Finding unopened = findingOf(FindingKind::CannotOpen);
        unopened.systemReason = header.reason;
        return unopened;
    }
    case HeaderState::Missing: return findingOf(FindingKind::LinkToNothing);
    case HeaderState::NotAFile:
        return findingOf(pathKind(path) == PathKind::Directory ? FindingKind::Folder
                                                               : FindingKind::NotRegularFile);
    case HeaderState::Read:
    case HeaderState::NoHeader: break;
    }
    return findingOf(FindingKind::CannotOpen);
}

}  // namespace

namespace {

// The numbers of the files in names' folder that the series names as it names its frames, for
// which wanted says yes, in increasing order; false when the folder cannot be listed.
bool numbersOfTheName(const SeriesNames& names, const std::string& folder,
                      const std::function<bool(std::int64_t)>& wanted,
                      const std::function<bool()>& stopNow, std::vector<std::int64_t>& numbers)
{
    const std::string namePrefix = names.prefix.substr(folder.size());
    std::vector<std::string> entries;
    if (!listFolder(folder, entries, stopNow)) return false;
    for (const std::string& name : entries) {
        if (stopNow && stopNow()) break;
        if (name.size() <= namePrefix.size() + names.extension.size()) continue;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
        if (name.compare(name.size() - names.extension.size(), names.extension.size(),
                         names.extension) != 0)
            continue;
        const std::string digits = name.substr(namePrefix.size(), name.size() - namePrefix.size() -
                                                                      names.extension.size());
        if (digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
        const std::int64_t number = std::stoll(digits);
        // Only the name the series itself would give that number: shot5.png is no frame of
        // shot0001.png's series.
        if (number > kLargestFrameNumber || !wanted(number) || names.fileName(number) != name)
            continue;
        numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return true;
}

}  // namespace

std::optional<PastTheEnd> findPastTheEnd(const SeriesNames& names, std::int64_t frameCount,
                                         const std::function<bool()>& stopNow)
{
    const std::int64_t missingNumber = names.firstNumber + frameCount;
    // The folder as this system splits paths: on POSIX a backslash is part of a name.
    const std::string missing = names.path(missingNumber);
    const std::size_t nameStart = fileNameStart(missing);
    if (missing.empty() || nameStart > names.prefix.size()) return std::nullopt;
    PastTheEnd past;
    past.firstMissing = names.fileName(missingNumber);
    past.firstMissingUnreadable = pathExists(missing);
    if (past.firstMissingUnreadable) past.notTaken = notTakenBecause(missing, missingNumber);
    // No frame can follow one past the largest number.
    if (missingNumber > kLargestFrameNumber)
        return past.firstMissingUnreadable ? std::optional<PastTheEnd>(past) : std::nullopt;
    if (!numbersOfTheName(
            names, missing.substr(0, nameStart),
            [&](std::int64_t number) { return number > missingNumber; }, stopNow, past.numbers))
        return past.firstMissingUnreadable ? std::optional<PastTheEnd>(past) : std::nullopt;
    past.files = static_cast<std::int64_t>(past.numbers.size());
    if (past.files == 0 && !past.firstMissingUnreadable) return std::nullopt;
    if (past.files > 0) {
        past.first = names.fileName(past.numbers.front());
        past.last = names.fileName(past.numbers.back());
    }
    return past;
}

std::vector<std::int64_t> findEarlierFiles(const SeriesNames& names,
                                           const std::function<bool()>& stopNow)
{
    std::vector<std::int64_t> numbers;
    const std::string first = names.path(names.firstNumber);
    const std::size_t nameStart = fileNameStart(first);
    if (names.digitWidth == 0 || names.firstNumber == 0 || first.empty() ||
        nameStart > names.prefix.size())
        return numbers;
    if (!numbersOfTheName(
            names, first.substr(0, nameStart),
            [&](std::int64_t number) { return number < names.firstNumber; }, stopNow, numbers))
        numbers.clear();
    return numbers;
}

FrameHeader lookAgain(const std::string& path, const FrameHeader& before)
{
    FileStamp now;
    const bool looked = before.state == HeaderState::Read || before.state == HeaderState::NoHeader;
    if (looked && stampOf(path, now) && now == before.stamp) return before;
    return readFrameHeader(path);
}
