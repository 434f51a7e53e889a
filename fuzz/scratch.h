#pragma once

// The scratch directory of one fuzzing process, found again from the process id on every input
// so that the targets keep no state of their own.

#include <filesystem>

// Creates the directory when it is missing; removes it when the process exits.
std::filesystem::path fuzzScratchDir();
