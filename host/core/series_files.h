#pragma once

// The frame files of a series as the host finds them itself, apart from the plug-in: their
// names, by the rule the plug-in names them with; each one's PNG header; and the files of the
// same pattern that lie past the end of the series, behind the missing number that ended it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/core/finding.h"
#include "host/system/file_system.h"
#include "sequence/sequence.h"

// The longest path and extension the plug-in takes: its buffers hold the terminator too.
constexpr std::size_t kLongestName = kNameSize - 1;
constexpr std::size_t kLongestExtension = kExtensionSize - 1;

// How an opened path names its frames, by the plug-in's own rule (sequence/series_name.h).
struct SeriesNames {
    std::string prefix;     // the path before the digit run, folder included
    std::string extension;  // the dot and what follows it, or empty
    int digitWidth = 0;
    std::int64_t firstNumber = 0;

    // The path of the frame numbered frameNumber.
    std::string path(std::int64_t frameNumber) const;
    // The same without the folder.
    std::string fileName(std::int64_t frameNumber) const;
};

// Splits an opened path into its SeriesNames.
SeriesNames seriesNamesOf(const std::string& file);

enum class HeaderState {
    Read,        // a PNG header was read
    Missing,     // no file of that name
    NotAFile,    // a directory or another thing that is no regular file
    Unreadable,  // a regular file that cannot be opened
    NoHeader,    // a file without a PNG signature and header
};

struct FrameHeader {
    HeaderState state = HeaderState::Missing;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = 0;  // as PNG numbers it: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 0;   // bits a sample, or a palette index
    bool signature = false;  // Read and NoHeader: the file starts with the PNG signature
    std::string reason;      // Unreadable: the system's reason
    FileStamp stamp;         // Read and NoHeader: the file that was read

    // Whether two looks at one name found the same thing.
    bool operator==(const FrameHeader& other) const
    {
        return state == other.state && width == other.width && height == other.height &&
               colorType == other.colorType && bitDepth == other.bitDepth &&
               signature == other.signature && stamp == other.stamp;
    }
    bool operator!=(const FrameHeader& other) const { return !(*this == other); }

    // Whether the header names a greyscale image, with or without alpha.
    bool greyscale() const { return colorType == 0 || colorType == 4; }
};

// Reads the signature and header chunk at the start of the file at path. Never waits: what is
// no regular file is not read (openRegularFile).
FrameHeader readFrameHeader(const std::string& path);

// The look at path after a read of it, given the look before: that one stands when the file's
// stamp is as it was, as a file is not written, nor another put in its place, without its stamp
// changing; otherwise the header is read again.
FrameHeader lookAgain(const std::string& path, const FrameHeader& before);

// What the host itself sees in the frame file at path, for a frame the plug-in could not read:
// empty, cut short (where, in which chunk, which runs to where), a folder or another thing that
// is no regular file. None when it sees nothing of the kind: the file is missing or cannot be
// opened (the caller's own look says so), is no PNG file, or its chunks run whole to the IEND
// chunk. Never waits.
Finding frameFileLook(const std::string& path);

// What the plug-in's 8-bit BGR leaves out of a frame file: a host receives 8 bits a sample and
// no transparency, whatever the file holds.
struct Reduction {
    bool sixteenBit = false;  // 16-bit samples, delivered as 8
    bool alpha = false;       // an alpha channel or a tRNS chunk, dropped
    bool any() const { return sixteenBit || alpha; }
};

// Looks through the chunks of the PNG file at path up to its image data for what the plug-in
// reduces. Nothing when the file cannot be read or is no PNG file. Never waits, as
// readFrameHeader.
Reduction reductionOf(const std::string& path);

// Where the count of a series stopped, when that says something: files of the series' name lie
// past it, or the file there exists and the plug-in could not take it.
struct PastTheEnd {
    std::string firstMissing;             // the file name the count stopped at
    bool firstMissingUnreadable = false;  // it exists, but the plug-in could not take it
    Finding notTaken;                     // then why
    std::int64_t files = 0;  // files of the same pattern with higher numbers in the folder
    std::string first;       // the lowest and highest numbered of them
    std::string last;
    std::vector<std::int64_t> numbers;  // their frame numbers, in increasing order
};

// Looks at the file the count stopped at, and lists the series' folder for frame files numbered
// after it, named as the series names its frames. Nothing when that file is missing and none
// follow it (or the folder cannot be listed).
// stopNow, when given, is asked while the folder is looked through; once it says true the look
// ends, and what was found so far is all there is.
std::optional<PastTheEnd> findPastTheEnd(const SeriesNames& names, std::int64_t frameCount,
                                         const std::function<bool()>& stopNow = {});

// The frame numbers of the files in the series' folder that the series names as it names its
// frames and that come before its first, in increasing order: files a host opening the series
// never sees. Empty when there are none, the name has no number or the folder cannot be listed.
// stopNow as for findPastTheEnd.
std::vector<std::int64_t> findEarlierFiles(const SeriesNames& names,
                                           const std::function<bool()>& stopNow = {});
