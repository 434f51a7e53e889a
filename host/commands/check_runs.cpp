/*
 * Condenses the states of checked numbers into a list of runs and turns that list into JSON.
 * Numbers are expected in ascending order: a plain one extends the last run where it can, while a
 * file with findings is appended as an entry of its own. Whether a number lies in the stream
 * decides both where a run is cut and whether it has an index.
 */
#include "host/commands/check_runs.h"

#include <utility>

#include "host/core/finding_words.h"
#include "host/system/file_system.h"

const char* stateKey(NumberState state)
{
    switch (state) {
    case NumberState::Sound: return "sound";
    case NumberState::Missing: return "missing";
    case NumberState::Damaged: return "damaged";
    case NumberState::Unreadable: return "unreadable";
    case NumberState::OutOfMemory: return "outOfMemory";
    case NumberState::Size: return "size";
    case NumberState::Greyscale: return "greyscale";
    case NumberState::Warning: return "warning";
    case NumberState::Changed: return "changed";
    case NumberState::Earlier: return "earlier";
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch, a
    // compiler can warn when a new state has no key.
    return "";
}

bool runsTogether(NumberState state)
{
    // add and addRun do not ask this themselves, so passing them a suitable state is up to the
    // caller.
    return state == NumberState::Sound || state == NumberState::Missing ||
           state == NumberState::Earlier;
}

FrameRuns::FrameRuns(std::int64_t streamFirstNumber, std::int64_t streamFrames)
    : streamFirst_(streamFirstNumber), streamFrames_(streamFrames)
{
}

std::optional<std::int64_t> FrameRuns::indexOf(std::int64_t number) const
{
    const std::int64_t index = number - streamFirst_;
    if (index < 0 || index >= streamFrames_) return std::nullopt;
    return index;
}

void FrameRuns::add(std::int64_t number, NumberState state)
{
    addRun(number, number, state);
}

void FrameRuns::addRun(std::int64_t first, std::int64_t last, NumberState state)
{
    // Each turn stores the part up to the next end of the stream. For a stream of 40 frames from
    // 1001, 990 to 1050 becomes 990-1000, 1001-1040 and 1041-1050, of which only the middle one
    // has an index.
    while (first <= last) {
        // A run keeps to one side of the stream's ends, so its first index says every one.
        std::int64_t end = last;
        if (first < streamFirst_ && end >= streamFirst_) end = streamFirst_ - 1;
        const std::int64_t streamEnd = streamFirst_ + streamFrames_;
        if (first < streamEnd && end >= streamEnd) end = streamEnd - 1;
        FrameRun* previous = runs_.empty() ? nullptr : &runs_.back();
        // After a sound run 1001-1005, a sound 1006 extends it, but 1008 or a missing 1006 starts
        // a new run. A file with findings is never extended, even by its own state.
        if (previous != nullptr && previous->state == state && previous->findings.empty() &&
            previous->last + 1 == first &&
            previous->firstIndex.has_value() == indexOf(first).has_value()) {
            previous->last = end;
        } else {
            FrameRun run;
            run.first = first;
            run.last = end;
            run.state = state;
            run.firstIndex = indexOf(first);
            runs_.push_back(std::move(run));
        }
        first = end + 1;
    }
}

// findings should not be empty: addRun and json both take an entry without findings for a plain
// run.
void FrameRuns::addFile(std::int64_t number, NumberState state, std::vector<Finding> findings)
{
    FrameRun run;
    run.first = number;
    run.last = number;
    run.state = state;
    run.firstIndex = indexOf(number);
    run.findings = std::move(findings);
    runs_.push_back(std::move(run));
}

JsonValue FrameRuns::json(const SeriesNames& names) const
{
    JsonValue list = JsonValue::array();
    for (const FrameRun& run : runs_) {
        JsonValue entry = JsonValue::object()
                              .set("first", run.first)
                              .set("last", run.last)
                              .set("state", stateKey(run.state));
        if (run.findings.empty()) {
            // The first index is enough: as a run never crosses an end of the stream, number n has
            // index firstIndex + (n - first).
            if (run.firstIndex) entry.set("firstIndex", *run.firstIndex);
            // Missing numbers have no files to name.
            if (run.state != NumberState::Missing) {
                entry.set("firstName", textAsUtf8(names.fileName(run.first)));
                entry.set("lastName", textAsUtf8(names.fileName(run.last)));
            }
        } else {
            entry.set("name", textAsUtf8(names.fileName(run.first)));
            if (run.firstIndex) entry.set("index", *run.firstIndex);
            entry.set("finding", findingJson(run.findings.front()));
            // "finding" holds the first finding in any case; the whole list, with the first in it
            // again, is added only when there are more.
            if (run.findings.size() > 1) {
                JsonValue all = JsonValue::array();
                for (const Finding& finding : run.findings) all.push(findingJson(finding));
                entry.set("findings", std::move(all));
            }
        }
        list.push(std::move(entry));
    }
    return list;
}
