#pragma once

// A one-line progress report on standard error, redrawn in place, only when standard error is
// a terminal: frames done of the total, the rate and the time left.

#include <chrono>
#include <cstdint>
#include <string>

class ProgressLine {
public:
    // enabled false makes every call do nothing but note's writing. wipeForNotes, when the line
    // is not enabled, makes each note start by wiping the terminal's line, where another
    // program's progress line may stand (ffmpeg's, reading raw's output on the same terminal).
    ProgressLine(std::int64_t total, bool enabled, bool wipeForNotes = false);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Reports done frames; redraws at most a few times a second.
    void update(std::int64_t done);
    // Draws the final state and ends the line, once.
    void finish();
    // Writes line (without newline) to standard error on a line of its own; the progress line,
    // if drawn, is wiped first and drawn again on the next update.
    void note(const std::string& line);
    // Wipes the progress line, if drawn, so that what comes next on the terminal starts on a
    // clean line; it is drawn again on the next update.
    void clear();

private:
    void draw(std::int64_t done);

    using Clock = std::chrono::steady_clock;
    std::int64_t total_;
    bool enabled_;
    bool wipeForNotes_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    std::int64_t done_ = 0;
};
