#include "host/core/file_look.h"

#include "host/core/plugin_host.h"
#include "host/core/series_files.h"
#include "host/system/file_system.h"
#include "sequence/series_name.h"

namespace {

// Whether name has a number before its extension, as a series' files have.
bool isNumberedName(const std::string& name)
{
    return splitSeriesName(name.data(), name.size()).digitWidth > 0;
}

// A file of the series to give for folder: the first PNG file in it by name, numbered names
// before any other, or a made-up one when there is none.
std::string oneFileOf(const std::string& folder)
{
    std::vector<std::string> names;
    std::string first;
    if (listFolder(folder, names))
        for (const std::string& name : names) {
            if (!endsInPng(name)) continue;
            if (first.empty() || isNumberedName(name) > isNumberedName(first) ||
                (isNumberedName(name) == isNumberedName(first) && name < first))
                first = name;
        }
    if (first.empty()) first = "shot0001.png";
    return joinedPath(folder, first);
}

// What the host itself found in a PNG file whose refusal it cannot explain: the plug-in may have
// refused it for what no look from outside shows, such as memory it could not have.
Finding refusedDespite(const FrameHeader& header, bool nameFits)
{
    Finding finding = findingOf(FindingKind::RefusedDespiteSound);
    finding.headerRead = header.state == HeaderState::Read;
    finding.width = header.width;
    finding.height = header.height;
    finding.nameFits = nameFits;
    return finding;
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

bool isWildcard(const std::string& name)
{
    return name.find_first_of("*?[") != std::string::npos;
}

// For a name given as a pattern of names (shot%04d.png, *.png, shot????.png), the first file in
// the folder that the pattern matches as its example; None for a name that is no pattern.
Finding patternFinding(const std::string& file)
{
    const std::string folder = folderOf(file);
    const std::string pattern = file.substr(folder.size());
    const NumberPattern number = numberPatternIn(pattern);
    if (!number.found() && !isWildcard(pattern)) return {};
    const auto matches = [&](const std::string& name) {
        return number.found() ? printedBy(pattern, number, name) : wildcardMatches(pattern, name);
    };
    // A series' first file before any other: numbered names first, lower numbers (shorter
    // names) before higher.
    const auto before = [&](const std::string& a, const std::string& b) {
        if (isNumberedName(a) != isNumberedName(b)) return isNumberedName(a);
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
    Finding finding =
        findingOf(number.found() ? FindingKind::NumberPattern : FindingKind::Wildcard);
    finding.folder = folder;
    if (!first.empty()) finding.example = folder + first;
    return finding;
}

Finding tooLong(FindingKind kind, std::size_t length, std::size_t limit)
{
    Finding finding = findingOf(kind);
    finding.length = length;
    finding.limit = limit;
    return finding;
}

Finding cannotOpen(const std::string& systemReason)
{
    Finding finding = findingOf(FindingKind::CannotOpen);
    finding.systemReason = systemReason;
    return finding;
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

Finding openFailureOf(const std::string& file)
{
    const PathKind kind = pathKind(file);
    // On Windows, where no shell expands a wildcard, a quoted one is what a user types.
    if (kind != PathKind::RegularFile && kind != PathKind::Directory)
        if (Finding pattern = patternFinding(file); pattern.found()) return pattern;
    if (kind == PathKind::Missing) return findingOf(FindingKind::Missing);
    if (file.size() > kLongestName)
        return tooLong(FindingKind::NameTooLong, file.size(), kLongestName);
    if (kind == PathKind::Directory) {
        Finding folder = findingOf(FindingKind::Folder);
        folder.example = oneFileOf(file);
        return folder;
    }
    if (kind == PathKind::Other) return findingOf(FindingKind::NotRegularFile);
    const FrameHeader header = readFrameHeader(file);
    switch (header.state) {
    case HeaderState::Missing: return findingOf(FindingKind::Missing);
    case HeaderState::NotAFile: return findingOf(FindingKind::NotRegularFile);
    case HeaderState::Unreadable: return cannotOpen(header.reason);
    case HeaderState::NoHeader:
    case HeaderState::Read: break;
    }
    if (header.stamp.size == 0) return findingOf(FindingKind::Empty);
    if (!header.signature) return findingOf(FindingKind::NoSignature);
    const SeriesNames names = seriesNamesOf(file);
    if (names.firstNumber > kLargestFrameNumber) {
        Finding past = findingOf(FindingKind::NumberPastLargest);
        past.limit = kLargestFrameNumber;
        return past;
    }
    if (names.extension.size() > kLongestExtension)
        return tooLong(FindingKind::ExtensionTooLong, names.extension.size(), kLongestExtension);
    return refusedDespite(header, true);
}

Finding unreadableFinding(const std::vector<PluginMessage>& messages, const std::string& path)
{
    std::vector<PluginMessage> errors;
    for (const PluginMessage& message : messages)
        if (message.level == MessageLevel::Error) errors.push_back(message);
    // Memory the decoder could not have says nothing about the file.
    if (saysOutOfMemory(errors)) {
        Finding finding = findingOf(FindingKind::OutOfMemory);
        finding.text = joinedTexts(errors);
        return finding;
    }
    // What the host sees comes first, the decoder's words beside it (wordsOf).
    Finding look = frameFileLook(path);
    if (!errors.empty()) {
        if (!look.found()) look.kind = FindingKind::Damaged;
        look.text = joinedTexts(errors);
        return look;
    }
    if (look.found()) return look;
    const FrameHeader header = readFrameHeader(path);
    switch (header.state) {
    case HeaderState::Missing: return findingOf(FindingKind::Missing);
    case HeaderState::NotAFile: return findingOf(FindingKind::NotRegularFile);
    case HeaderState::Unreadable: return cannotOpen(header.reason);
    case HeaderState::NoHeader:
        if (header.signature) {
            Finding damaged = findingOf(FindingKind::Damaged);
            damaged.text = "no PNG header";
            return damaged;
        }
        return findingOf(FindingKind::NoSignature);
    case HeaderState::Read: break;
    }
    if (header.greyscale()) return findingOf(FindingKind::GreyscaleStart);
    return refusedDespite(header, false);
}
