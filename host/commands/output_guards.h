#pragma once

// What stands between a command and the file it writes: the host never writes over a file it
// reads, and replaces an existing output only when told to or when the user says yes.

#include <string>

class SeriesAcrossGaps;
class TemporaryOutput;

// Refuses an output that is a file of the series: the host never writes over what it reads.
// The files themselves are compared, so no spelling of the name (./, .., links, letter case)
// gets past it.
// The files of frames are those read, past gaps too.
void refuseSeriesFileAsOutput(const SeriesAcrossGaps& frames, const std::string& output);

// Returns when output replaces no file, or overwrite was given, or the user answers yes to the
// question asked on a terminal (standard input and error both one). Otherwise throws HostError
// saying shownName exists and was kept; nothing has been written then.
void allowReplacing(const TemporaryOutput& output, const std::string& shownName, bool overwrite);
