#pragma once

// The frames raw and video read: the series a file opens and, when they read on across gaps,
// the further series the plug-in opens at the first file after each gap, up to the last file of
// the series' name. Frame index i is always the file numbered firstNumber + i, so a missing
// number is a frame too, one that cannot be read, and the timing holds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "series_files.h"

class SeriesAcrossGaps {
public:
    // The series alone, which first must outlive.
    explicit SeriesAcrossGaps(const OpenSeries& first);
    // The series and, past its end, every file of its name up to the last one past names: the
    // plug-in opens a further series at each first file after a gap, and a file it cannot open
    // as one is a frame that cannot be read. A further series whose first frame has another size
    // than the stream's gives that frame only, as the plug-in would fit the frames after it into
    // that size first. plugin and first must outlive this.
    SeriesAcrossGaps(const Plugin& plugin, const OpenSeries& first, const PastTheEnd& past);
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

    // Why frameIndex could not be read, in plain words, as OpenSeries::readFailure words it, the
    // frame named by its index here.
    std::string readFailure(std::int64_t frameIndex, const FrameOutcome& outcome) const;

    // Whether frameIndex is a number of the gaps read across: no file of the series' name has it.
    bool isMissing(std::int64_t frameIndex) const;

private:
    // A further series, opened at the file of frame firstIndex, of which frames are read.
    struct Further {
        std::int64_t firstIndex = 0;
        std::int64_t frames = 0;
        std::unique_ptr<OpenSeries> series;
    };
    // A file past a gap that the plug-in could not open as a series, and why, in words that
    // follow "cannot be read: ".
    struct NotOpened {
        std::int64_t frameIndex = 0;
        std::string reason;
    };

    const Further* furtherHolding(std::int64_t frameIndex) const;

    const OpenSeries& first_;
    std::int64_t frameCount_ = 0;
    std::vector<Further> further_;  // in increasing firstIndex
    std::vector<NotOpened> notOpened_;
    std::string firstMissingNotTaken_;  // why the file the count stopped at was not taken, or ""
};
