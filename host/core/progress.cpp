#include "host/core/progress.h"

#include <cstdio>

#include "host/core/text_output.h"

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

}  // namespace

ProgressLine::ProgressLine(std::int64_t total, bool enabled, bool wipeForNotes)
    : total_(total), enabled_(enabled), wipeForNotes_(wipeForNotes && !enabled),
      start_(Clock::now()), lastDraw_(start_)
{
}

ProgressLine::~ProgressLine()
{
    // Whatever comes next on standard error (an error message) starts on a line of its own.
    if (drawn_) printErrorControls("\n");
}

void ProgressLine::update(std::int64_t done)
{
    done_ = done;
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - lastDraw_ < kRedrawInterval && done < total_) return;
    lastDraw_ = now;
    draw(done);
}

void ProgressLine::finish()
{
    if (!enabled_) return;
    draw(done_);
    if (drawn_) printErrorControls("\n");
    drawn_ = false;
    enabled_ = false;
}

void ProgressLine::note(const std::string& line)
{
    clear();
    // The wipe is the host's own; the note, which may hold names, is escaped whole.
    if (wipeForNotes_) printErrorControls("\r\033[K");
    printErrorLine(line);
}

void ProgressLine::clear()
{
    if (!drawn_) return;
    // Back to the start of the line and over what the progress line left there.
    printErrorControls("\r\033[K");
    drawn_ = false;
    lastDraw_ = start_;
}

void ProgressLine::draw(std::int64_t done)
{
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? done / seconds : 0.0;
    const long long left = rate > 0 ? static_cast<long long>((total_ - done) / rate + 0.5) : 0;
    // The trailing spaces wipe what a longer earlier line left behind.
    char line[128];
    std::snprintf(line, sizeof(line), "\rframe %lld of %lld  %.1f frames/s  %lld:%02lld left   ",
                  static_cast<long long>(done), static_cast<long long>(total_), rate, left / 60,
                  left % 60);
    printErrorControls(line);
    std::fflush(stderr);
    drawn_ = true;
}
