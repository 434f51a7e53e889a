/*
 * Turns the lists of frames a run replaced, resized or was warned about into at most one line each
 * on standard error, and into one exit status. reportRunEnd starts from the status reportReplaced
 * returns, and the later lists can only turn it into kExitProblemsFound, never back to kExitDone.
 * An empty list prints nothing and leaves the status alone. Frames are named by index and file
 * name, in the order the lists hold them.
 */
#include "host/commands/run_report.h"

#include <cstdint>
#include <string>

#include "host/core/errors.h"
#include "host/core/plugin_host.h"
#include "host/core/report.h"
#include "host/core/text_output.h"

int reportReplaced(const OpenSeries& series, const std::vector<ReplacedFrames>& replaced,
                   BadFrames badFrames)
{
    if (replaced.empty()) return kExitDone;
    // With --bad-frames previous, a bad frame before any good one is black all the same.
    // Frames that follow one another, as a gap's do, are listed as one run: "5-6 (a to b)".
    std::string byBlack;
    std::string byPrevious;
    std::int64_t count = 0;
    // The list a run joins depends on run.byBlack, not on the option, since one run of the program
    // can use both ways. A run 0-0 by black and a run 5-6 by the frame before give "the frame
    // before: 5-6 (...); by black, as no frame came before: 0 (...)" under BadFrames::Previous.
    for (const ReplacedFrames& run : replaced) {
        count += run.count();
        std::string& frames = run.byBlack ? byBlack : byPrevious;
        frames += (frames.empty() ? "" : ", ") + std::to_string(run.first);
        if (run.last != run.first) frames += "-" + std::to_string(run.last);
        frames += " (" + series.frameFileName(run.first);
        if (run.last != run.first) frames += " to " + series.frameFileName(run.last);
        frames += ")";
    }
    std::string how;
    if (!byPrevious.empty()) how = "the frame before: " + byPrevious;
    if (!byBlack.empty())
        how += (how.empty() ? "" : "; by ") + std::string("black") +
               (badFrames == BadFrames::Previous ? ", as no frame came before: " : ": ") + byBlack;
    printErrorLine("qorix-host: " + countOf(count, "frame", "frames") + " could not be read and " +
                   (count == 1 ? "was" : "were") + " replaced by " + how);
    return kExitProblemsFound;
}

int reportRunEnd(const OpenSeries& series, const FramesRead& read, BadFrames badFrames)
{
    int outcome = reportReplaced(series, read.replaced, badFrames);
    if (!read.resized.empty()) {
        std::string frames;
        // How many of the resized frames were scaled picks the wording below: with 3 resized, 0
        // scaled says clipped or padded, 3 says scaled, and 1 or 2 names all the ways together.
        std::size_t scaled = 0;
        for (const ResizedFrame& frame : read.resized) {
            scaled += frame.scaled ? 1 : 0;
            frames += (frames.empty() ? "" : ", ") + std::to_string(frame.frameIndex) + " (" +
                      series.frameFileName(frame.frameIndex) + ", " +
                      frameSize(frame.width, frame.height) + ", " + frame.effect + ")";
        }
        printErrorLine("qorix-host: " +
                       countOf(static_cast<std::int64_t>(read.resized.size()), "frame", "frames") +
                       " of another size than " + frameSize(series.width(), series.height()) + " " +
                       (read.resized.size() == 1 ? "was" : "were") +
                       (scaled == 0 ? " delivered clipped or padded with black: "
                        : scaled == read.resized.size()
                            ? " delivered scaled to it, with black where the aspect differs: "
                            : " delivered clipped, padded or scaled, with black: ") +
                       frames);
        outcome = kExitProblemsFound;
    }
    // These frames were delivered, yet a warning alone is enough for the problem status.
    if (!read.warned.empty()) {
        std::string frames;
        for (const std::int64_t frameIndex : read.warned)
            frames += (frames.empty() ? "" : ", ") + std::to_string(frameIndex) + " (" +
                      series.frameFileName(frameIndex) + ")";
        printErrorLine("qorix-host: " +
                       countOf(static_cast<std::int64_t>(read.warned.size()), "frame", "frames") +
                       " " + (read.warned.size() == 1 ? "was" : "were") +
                       " delivered while the plug-in warned: " + frames);
        outcome = kExitProblemsFound;
    }
    // The reduction to 8-bit BGR and what lies past the range were said before the frames, once:
    // notes, which leave the frames asked for whole.
    return outcome;
}
