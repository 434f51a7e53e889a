#pragma once

// qorix-host check: reads every frame of a series through the plug-in, as a host would, and
// reports each one that is not delivered as it is on disk.

#include "errors.h"
#include "frame_reader.h"

class OpenSeries;

// Reads the frames of range with threads readers and reports on standard output, human-readable
// or, with json, as one JSON document; the progress line goes to standard error on a terminal.
// Returns 0 when every frame is sound, no files lie past the end and the plug-in said nothing
// while describing the stream, kExitProblemsFound otherwise; an interrupt ends the host after
// the report of what was read. A frame that fails is reported and the check goes on.
int runCheck(const OpenSeries& series, FrameRange range, unsigned threads, bool json);
