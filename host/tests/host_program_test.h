#pragma once

// The fixture of the tests that run the built qorix-host as a user would, on series made in a
// scratch folder of the case's own. Inputs go to series/, outputs to out/, so a case can check
// that a failure left out/ as it was; what the programs print is caught in captures/. The test
// program defines QORIX_HOST_PATH.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "scratch_dir.h"
#include "series_maker.h"

// Text a program printed, with Windows' CR LF line ends made LF.
inline std::string lines(const std::string& bytes)
{
    std::string result;
    for (char c : bytes) {
        if (c == '\n' && !result.empty() && result.back() == '\r') result.pop_back();
        result.push_back(c);
    }
    return result;
}

inline std::string lines(const std::vector<std::uint8_t>& bytes)
{
    return lines(std::string(bytes.begin(), bytes.end()));
}

// How many times words stand in text, none overlapping.
inline std::size_t timesSaid(const std::string& text, const std::string& words)
{
    std::size_t times = 0;
    for (std::size_t at = text.find(words); at != std::string::npos;
         at = text.find(words, at + words.size()))
        ++times;
    return times;
}

class HostProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(seriesDir_);
        std::filesystem::create_directories(outDir_);
        std::filesystem::create_directories(captureDir_);
    }

    // Runs a program that must start and end within the time limit.
    ProgramResult run(const ProgramRun& program)
    {
        ProgramResult result = runProgram(program, captureDir_);
        EXPECT_TRUE(result.started) << result.startError;
        EXPECT_FALSE(result.timedOut)
            << program.argv[0] << " ran for more than " << kProgramTimeLimitSeconds << " s";
        return result;
    }

    // qorix-host with arguments, and PATH replaced by path when one is given.
    ProgramResult host(const std::vector<std::string>& arguments,
                       std::optional<std::string> path = std::nullopt)
    {
        ProgramRun program;
        program.argv.push_back(QORIX_HOST_PATH);
        program.argv.insert(program.argv.end(), arguments.begin(), arguments.end());
        program.path = std::move(path);
        return run(program);
    }

    // Any program, which may be missing: nothing is expected of it.
    ProgramResult program(const std::vector<std::string>& argv)
    {
        ProgramRun program;
        program.argv = argv;
        return runProgram(program, captureDir_);
    }

    bool haveFfmpeg()
    {
        return program({"ffmpeg", "-hide_banner", "-version"}).exitCode == 0 &&
               program({"ffprobe", "-hide_banner", "-version"}).exitCode == 0;
    }

    // Writes a series with the sample maker into series/; returns the frame files in order.
    std::vector<std::string> makeFrames(const std::string& prefix, SeriesVariant variant,
                                        std::uint32_t frames, std::uint32_t width,
                                        std::uint32_t height)
    {
        SeriesOptions options;
        options.directory = seriesDir_.string();
        options.prefix = prefix;
        options.frames = frames;
        options.width = width;
        options.height = height;
        options.variant = variant;
        options.threads = 2;
        return makeSeries(options);
    }

    // The names in out/.
    std::vector<std::string> outputNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outDir_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string out(const std::string& name) const { return (outDir_ / name).string(); }
    std::string series(const std::string& name) const { return (seriesDir_ / name).string(); }

    ScratchDir scratch_;
    const std::filesystem::path seriesDir_ = scratch_.path() / "series";
    const std::filesystem::path outDir_ = scratch_.path() / "out";
    const std::filesystem::path captureDir_ = scratch_.path() / "captures";
};
