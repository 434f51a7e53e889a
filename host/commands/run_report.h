#pragma once

// What raw and video say once the frames are read: the frames replaced, those clipped or
// padded, the reduction to 8-bit BGR, and the exit status that tells a script so.

#include <vector>

#include "host/commands/reading_plan.h"
#include "host/core/bad_frames.h"

class OpenSeries;

// Says on standard error which frames were replaced, and gives the exit status that tells a
// script so.
int reportReplaced(const OpenSeries& series, const std::vector<ReplacedFrames>& replaced,
                   BadFrames badFrames);

// What raw and video say at the end of a run: the frames replaced (reportReplaced), those
// clipped or padded, the reduction to 8-bit BGR; and the exit status check would give for them
// and for what lies past the end.
int reportRunEnd(const OpenSeries& series, const ReadingPlan& plan, const FramesRead& read,
                 BadFrames badFrames);
