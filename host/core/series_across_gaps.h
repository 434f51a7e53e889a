#pragma once

// The frames raw and video read: the series a file opens and, when they read on across gaps,
// the further series the plug-in opens at the first file after each gap, up to the last file of
// the series' name. Frame index i is always the file numbered firstNumber + i, so a missing
// number is a frame too, one that cannot be read, and the timing holds.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/plugin_host.h"
#include "host/core/series_files.h"

// A gap is read across unasked when it holds at most this many missing numbers, or at most as
// many as there are files of the series' name: a stray file numbered far past the series would
// otherwise make millions of frames that cannot be read.
constexpr std::int64_t kGapReadAcrossUnasked = 1000;

// The longest gap read across unasked, for a series' name that files number files.
std::int64_t longestGapReadAcross(std::int64_t files);

// Where reading on stopped before the series' last file: at a gap longer than is read across
// unasked.
struct GapNotCrossed {
    std::int64_t farNumber = 0;  // the frame number of the file after the gap
    std::int64_t missing = 0;    // the missing numbers in the gap
    std::int64_t longest = 0;    // longestGapReadAcross for the series' name
};

class SeriesAcrossGaps {
public:
    // The series alone, which first must outlive.
    explicit SeriesAcrossGaps(const OpenSeries& first);
    // The series and, past its end, every file of its name up to the last one past names: the
    // plug-in opens a further series at each first file after a gap, and a file it cannot open
    // as one is a frame that cannot be read. A further series whose first frame has another size
    // than the stream's gives that frame only, as the plug-in would fit the frames after it into
    // that size first. A gap longer than longestGapReadAcross ends the frames before it, unless
    // it starts at or before askedLast, the last frame index the user named; without askedLast,
    // gapNotCrossed says so. plugin and first must outlive this.
    SeriesAcrossGaps(const Plugin& plugin, const OpenSeries& first, const PastTheEnd& past,
                     std::optional<std::int64_t> askedLast = std::nullopt);
    ~SeriesAcrossGaps();
    SeriesAcrossGaps(const SeriesAcrossGaps&) = delete;
    SeriesAcrossGaps& operator=(const SeriesAcrossGaps&) = delete;

    // The series FILE opens: its description is the stream's, and it names every frame's file.
    const OpenSeries& first() const { return first_; }
    // The frames from the first file to the last one read on to.
    std::int64_t frameCount() const { return frameCount_; }
    // Whether frames past the first series' end are read.
    bool readsOnAcrossGaps() const { return frameCount_ > first_.frameCount(); }

    // Reads frameIndex as first().readPacked does, into first().frameBytes() at buffer. A frame
    // of a further series whose first frame has another size is clipped or padded with black to
    // the stream's, as the plug-in does within a series. A frame no series holds is not asked of
    // the plug-in at all: the outcome is E_FAIL with no messages. What the plug-in said while it
    // described a further series comes with the outcome of its first frame. Any thread may call it.
    FrameOutcome readPacked(std::int64_t frameIndex, std::uint8_t* buffer) const;

    // Why frameIndex could not be read, as OpenSeries::readFinding finds it, or what the host
    // found of a file past a gap that opened no series, or a missing number.
    Finding readFinding(std::int64_t frameIndex, const FrameOutcome& outcome) const;

    // Why frameIndex could not be read, in plain words, as OpenSeries::readFailure words it, the
    // frame named by its index here.
    std::string readFailure(std::int64_t frameIndex, const FrameOutcome& outcome) const;

    // Whether frameIndex is a number of the gaps read across: no file of the series' name has it.
    bool isMissing(std::int64_t frameIndex) const;

    // Whether frameIndex has a file past the first series' end that no series holds: the
    // plug-in opened none at it, or did not take it where the first series' count stopped.
    // readFinding says why.
    bool opensNoSeriesAt(std::int64_t frameIndex) const;

    // The gap that ended the frames before the series' last file, if one did.
    const std::optional<GapNotCrossed>& gapNotCrossed() const { return gapNotCrossed_; }

    // Calls visit with the index of each frame that has a file, in increasing order: a frame of a
    // series or a file that could not be opened as one, never a missing number.
    void forEachFileFrame(const std::function<void(std::int64_t frameIndex)>& visit) const;

private:
    // A further series, opened at the file of frame firstIndex, of which frames are read.
    struct Further {
        std::int64_t firstIndex = 0;
        std::int64_t frames = 0;
        std::unique_ptr<OpenSeries> series;
    };
    // A file past a gap that the plug-in could not open as a series, why, and the note of the
    // call that failed ("" unless verbose).
    struct NotOpened {
        std::int64_t frameIndex = 0;
        Finding finding;
        std::string callNote;
    };

    const Further* furtherHolding(std::int64_t frameIndex) const;
    const NotOpened* notOpenedAt(std::int64_t frameIndex) const;

    const OpenSeries& first_;
    std::int64_t frameCount_ = 0;
    std::vector<Further> further_;      // in increasing firstIndex
    std::vector<NotOpened> notOpened_;  // in increasing frameIndex
    std::optional<GapNotCrossed> gapNotCrossed_;
    Finding firstMissingNotTaken_;  // why the file the count stopped at was not taken, or None
};
