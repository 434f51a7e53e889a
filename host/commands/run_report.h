#pragma once

// What raw, video and bench say once the frames are read: the frames replaced, those clipped or
// padded, those the plug-in warned of, and the exit status that tells a script so.

#include <vector>

#include "host/commands/reading_plan.h"
#include "host/core/bad_frames.h"

class OpenSeries;

// Says on standard error which frames were replaced, and gives the exit status that tells a
// script so.
int reportReplaced(const OpenSeries& series, const std::vector<ReplacedFrames>& replaced,
                   BadFrames badFrames);

// What raw, video and bench say at the end of a run: the frames replaced (reportReplaced), those
// clipped or padded, those the plug-in warned of; and the exit status for them: 3 when any, 0
// otherwise (the notes said before the frames leave it 0).
int reportRunEnd(const OpenSeries& series, const FramesRead& read, BadFrames badFrames);
