#pragma once

// What check says of each number of the range it checked, kept as runs: consecutive numbers
// of one state with nothing of their own to say are one entry, so a sound series of 100,000
// frames is one entry; every file with a problem is an entry of its own with its findings.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/finding.h"
#include "host/core/report.h"
#include "host/core/series_files.h"

enum class NumberState {
    Sound,        // read and delivered as it is on disk
    Missing,      // no file of the series' name has the number
    Damaged,      // the file cannot be decoded, or the plug-in opens no series at it
    Unreadable,   // a folder, a file gone or that the system no longer opens
    OutOfMemory,  // memory ran out while it was read
    Size,         // another size than the stream's, so clipped or padded
    Greyscale,    // a later frame in grey
    Warning,      // delivered with a warning
    Changed,      // changed while it was read
    Earlier,      // a file before the checked range, named only
};

// The state's key in the JSON document: "sound", "missing", "outOfMemory", ...
const char* stateKey(NumberState state);

// Whether numbers of the state with nothing of their own to say join into one run.
bool runsTogether(NumberState state);

struct FrameRun {
    std::int64_t first = 0;  // frame numbers, both included
    std::int64_t last = 0;
    NumberState state = NumberState::Sound;
    std::optional<std::int64_t> firstIndex;  // the stream's index of first, where it has one
    std::vector<Finding> findings;           // a file's own entry: what was found, first first
};

class FrameRuns {
public:
    // Numbers streamFirstNumber to streamFirstNumber + streamFrames - 1 have an index in the
    // stream a host opening the file sees.
    FrameRuns(std::int64_t streamFirstNumber, std::int64_t streamFrames);

    // number, of a state that runs together, after every number added so far.
    void add(std::int64_t number, NumberState state);
    // number, a file of its own with what was found, state the first finding's.
    void addFile(std::int64_t number, NumberState state, std::vector<Finding> findings);
    // first to last, all of a state that runs together.
    void addRun(std::int64_t first, std::int64_t last, NumberState state);

    const std::vector<FrameRun>& runs() const { return runs_; }

    // The runs as check's JSON document lists them, names made by names.
    JsonValue json(const SeriesNames& names) const;

private:
    std::optional<std::int64_t> indexOf(std::int64_t number) const;

    std::int64_t streamFirst_;
    std::int64_t streamFrames_;
    std::vector<FrameRun> runs_;
};
