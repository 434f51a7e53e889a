#pragma once

// The benchmark's measurements: the plug-in loaded by path and driven through its operation
// table as a host drives it, each measurement set beside the least work the same job can take.
// Every measurement prints one machine-readable line of key=value fields on standard output.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/lib/plugin_exports.h"

// A numbered series as its first file names it: dir/prefix0001.png gives the prefix
// "dir/prefix", the first number 1, four digits and the extension ".png".
struct BenchSeries {
    std::string prefix;
    std::int32_t firstNumber = 0;
    int digitWidth = 0;
    std::string extension;
};

// Splits a first file's path by the plug-in's naming rule; false when no digit run stands before
// the extension.
bool parseSeriesName(const std::string& firstFile, BenchSeries& name);

// The file name of frameNumber, formatted as the plug-in formats it, into a fixed buffer so the
// bare loops pay for no allocation. False when it does not fit.
bool formatBenchName(const BenchSeries& name, std::int32_t frameNumber, char* out,
                     std::size_t outSize) noexcept;

// Reads the first `frames` frames of the series through readData and through a bare libpng
// loop, in interleaved rounds, and prints the best round of each and their ratio.
bool measureFrameReads(const LoadedPlugin& plugin, const std::string& firstFile,
                       std::uint32_t frames, int rounds);

// Reads the series `repeat` times over with `threads` workers calling readData on one handle,
// each claiming the next read as soon as it is free, and prints the rate. No order is kept, so
// this is the plug-in's own concurrency, without a host's reordering.
bool measureConcurrentReads(const LoadedPlugin& plugin, const std::string& firstFile,
                            std::uint32_t frames, unsigned threads, std::uint32_t repeat);

// Makes a series of `count` names in dir (only the first holds a PNG signature, the rest are
// empty) unless it is there already, then times openFile against a bare loop of access tests
// over the same names, in interleaved rounds.
bool measureSeriesOpen(const LoadedPlugin& plugin, const std::string& dir, std::int32_t count,
                       int rounds);

// Reads `reads` frames, cycling over the series, and prints the resident memory after set-up
// (the plug-in loaded, the host buffer allocated and touched), its peak while reading, and the
// resident memory after the hundredth and the last read.
bool measureMemoryUse(const LoadedPlugin& plugin, const std::string& firstFile,
                      std::uint32_t reads);

// What differs between systems, in bench_posix.cpp and bench_win32.cpp.

// The readability test the plug-in's own counting makes: access(name, R_OK) or _access(name, 4).
bool passesAccessTest(const char* name) noexcept;

// The process's resident memory (working set) now, in bytes; 0 when the system cannot tell.
std::size_t residentBytes() noexcept;

// Forgets the peak of resident memory so far, so the next peak counts from now. False when the
// system keeps the peak for the life of the process; then the peak includes everything before.
bool resetResidentPeak() noexcept;

// The peak of resident memory, in bytes, since the process started or the last reset.
std::size_t peakResidentBytes() noexcept;

// Where the peak comes from, for the printed line.
const char* residentPeakSource() noexcept;
