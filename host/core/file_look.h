#pragma once

// Why the plug-in refused a file or a frame, as the host finds it itself: the host looks at the
// name and the file, reads what the plug-in said, and hands back a Finding. Nothing here puts a
// finding into words (host/core/finding_words.h does).

#include <cstddef>
#include <string>
#include <vector>

#include "host/core/finding.h"
#include "host/lib/message_catch.h"

// Whether name matches the wildcard pattern as a shell's would: * any run of bytes, ? one
// byte, [set] one byte of the set (ranges such as 0-9; ! or ^ first for one byte outside it).
// Takes time in proportion to the pattern's length times the name's, whatever the pattern.
bool wildcardMatches(const std::string& pattern, const std::string& name);

// Where a frame number pattern as ffmpeg takes it (shot%04d.png) stands in name, with its
// length and its width (0 for %d); at is npos when there is none. "%%" is a percent sign.
struct NumberPattern {
    std::size_t at = std::string::npos;
    std::size_t length = 0;
    std::size_t width = 0;
    bool found() const { return at != std::string::npos; }
};
NumberPattern numberPatternIn(const std::string& name);

// Why openFile refused file, from what the host finds there: a pattern or a wildcard given for
// a file (with the first file it matches), missing, a folder (with a file of the series to give
// instead), a name or extension too long, no PNG file, ... Never waits.
Finding openFailureOf(const std::string& file);

// Why the frame file at path gives nothing that the plug-in could not read or describe, from
// what it said (messages) and what the host finds there now: out of memory, the host's look
// with the decoder's words, damaged, missing, greyscale as a first frame, or refused though it
// looks sound. Never waits.
Finding unreadableFinding(const std::vector<PluginMessage>& messages, const std::string& path);
