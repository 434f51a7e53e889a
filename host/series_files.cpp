#include "series_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host_platform.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLargestNumber = 2147483647;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Signature, the chunk's length and type, width, height, bit depth and colour type.
constexpr std::size_t kHeaderBytes = 26;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the file name starts: after the last slash or backslash, or after a drive's colon.
std::size_t fileNameStart(const std::string& path)
{
    std::size_t start = path.size() >= 2 && path[1] == ':' ? 2 : 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '/' || path[i] == '\\') start = i + 1;
    return start;
}

std::uint32_t bigEndian(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

}  // namespace

std::string SeriesNames::path(std::int64_t frameNumber) const
{
    char number[32];
    std::snprintf(number, sizeof(number), "%0*lld", digitWidth, static_cast<long long>(frameNumber));
    return prefix + number + extension;
}

std::string SeriesNames::fileName(std::int64_t frameNumber) const
{
    return fs::path(path(frameNumber)).filename().string();
}

SeriesNames seriesNamesOf(const std::string& file)
{
    const std::size_t nameStart = fileNameStart(file);
    std::size_t dot = file.size();
    for (std::size_t i = file.size(); i > nameStart; --i) {
        if (file[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    std::size_t runStart = dot;
    while (runStart > 0 && isDigit(file[runStart - 1])) --runStart;
    SeriesNames names;
    names.prefix = file.substr(0, runStart);
    names.extension = file.substr(dot);
    names.digitWidth = static_cast<int>(dot - runStart);
    for (std::size_t i = runStart; i < dot && names.firstNumber <= kLargestNumber; ++i)
        names.firstNumber = names.firstNumber * 10 + (file[i] - '0');
    return names;
}

FrameHeader readFrameHeader(const std::string& path)
{
    FrameHeader header;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return header;
    if (!fs::is_regular_file(status)) {
        header.state = HeaderState::NotAFile;
        return header;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        header.state = HeaderState::Unreadable;
        return header;
    }
    unsigned char bytes[kHeaderBytes] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
    header.state = HeaderState::NoHeader;
    if (in.gcount() != static_cast<std::streamsize>(sizeof(bytes))) return header;
    if (!std::equal(std::begin(kPngSignature), std::end(kPngSignature), bytes)) return header;
    if (bigEndian(bytes + 8) != 13 || std::string(bytes + 12, bytes + 16) != "IHDR") return header;
    header.state = HeaderState::Read;
    header.width = bigEndian(bytes + 16);
    header.height = bigEndian(bytes + 20);
    header.colorType = bytes[25];
    return header;
}

std::optional<PastTheEnd> findPastTheEnd(const SeriesNames& names, std::int64_t frameCount)
{
    const std::int64_t missingNumber = names.firstNumber + frameCount;
    if (missingNumber > kLargestNumber) return std::nullopt;
    // The folder as the system splits paths: a backslash is part of a name on POSIX.
    const fs::path first(names.path(missingNumber));
    const fs::path folder = first.parent_path();
    const std::string fileName = first.filename().string();
    const std::string digitsAndExtension = first.string().substr(names.prefix.size());
    if (digitsAndExtension.size() > fileName.size()) return std::nullopt;
    const std::string namePrefix = fileName.substr(0, fileName.size() - digitsAndExtension.size());
    PastTheEnd past;
    past.firstMissing = names.fileName(missingNumber);
    std::error_code error;
    past.missingIsThere = fs::exists(names.path(missingNumber), error);
    std::int64_t lowest = kLargestNumber + 1, highest = -1;
    fs::directory_iterator entries(folder.empty() ? fs::path(".") : folder, error);
    if (error) return std::nullopt;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        std::string name;
        try {
            name = entries->path().filename().string();
        } catch (const std::exception&) {
            continue;  // a name the narrow character set cannot hold is no frame's name
        }
        if (name.size() <= namePrefix.size() + names.extension.size()) continue;
        if (name.compare(0, namePrefix.size(), namePrefix) != 0) continue;
        if (name.compare(name.size() - names.extension.size(), names.extension.size(), names.extension) != 0)
            continue;
        const std::string digits =
            name.substr(namePrefix.size(), name.size() - namePrefix.size() - names.extension.size());
        if (digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
        const std::int64_t number = std::stoll(digits);
        // Only the name the series itself would give that number: shot5.png is no frame of
        // shot0001.png's series.
        if (number <= missingNumber || number > kLargestNumber || names.fileName(number) != name) continue;
        ++past.files;
        lowest = std::min(lowest, number);
        highest = std::max(highest, number);
    }
    if (error || past.files == 0) return std::nullopt;
    past.first = names.fileName(lowest);
    past.last = names.fileName(highest);
    return past;
}

std::string describePastTheEnd(const PastTheEnd& past)
{
    std::string text = past.firstMissing + (past.missingIsThere ? " cannot be read; " : " is missing; ") +
                       countOf(past.files, "file follows", "files follow") + " it: " + past.first;
    if (past.files > 1) text += " to " + past.last;
    return text;
}

std::string countOf(std::int64_t count, const char* singular, const char* plural)
{
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

nlohmann::json pastTheEndJson(const std::optional<PastTheEnd>& past)
{
    if (!past) return nullptr;
    return {{"firstMissing", textAsUtf8(past->firstMissing)},
            {"missingIsThere", past->missingIsThere},
            {"files", past->files},
            {"first", textAsUtf8(past->first)},
            {"last", textAsUtf8(past->last)}};
}

std::string dumpJson(const nlohmann::json& document)
{
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
