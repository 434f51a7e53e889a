/*
 * Joins several series opened through the plug-in into one run of frame indexes. The constructor
 * walks the file numbers past the first series' end once and sorts them into two lists, further
 * series and files that opened none, while frameCount_ marks how far the run reaches. The other
 * methods only look an index up: first series, further series, files not opened, the file where
 * the first count stopped, and what is left is a missing number. The lookups are binary searches,
 * so both lists must stay in increasing order. The lists do not change after construction, so
 * concurrent reads need no lock here.
 */
#include "host/core/series_across_gaps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/core/errors.h"
#include "host/core/finding_words.h"
#include "host/system/file_system.h"

namespace {

// Why the plug-in could not open a series at the file at path, which lies past a gap: what the
// host finds there itself when that says it, otherwise what the open found.
Finding notOpenedBecause(const std::string& path, const HostError& error)
{
    // The host looks at the file itself first, because a plain fact such as a folder or an empty
    // file explains more than the open's error. Only when that look settles nothing does the error
    // decide.
    const FrameHeader header = readFrameHeader(path);
    switch (header.state) {
    case HeaderState::Missing: return findingOf(FindingKind::Missing);
    case HeaderState::NotAFile:
        return findingOf(pathKind(path) == PathKind::Directory ? FindingKind::Folder
                                                               : FindingKind::NotRegularFile);
    case HeaderState::Unreadable: {
        Finding unopened = findingOf(FindingKind::CannotOpen);
        unopened.systemReason = header.reason;
        return unopened;
    }
    case HeaderState::NoHeader:
        // Size is tested before the signature, since an empty file has no signature either and
        // would otherwise be reported for that.
        if (header.stamp.size == 0) return findingOf(FindingKind::Empty);
        if (!header.signature) return findingOf(FindingKind::NoSignature);
        break;
    case HeaderState::Read: break;
    }
    // Memory that ran out while the first frame was described is said in the open's words.
    if (error.finding().found() && error.finding().kind != FindingKind::OutOfMemory)
        return error.finding();
    Finding notOpened = findingOf(FindingKind::NotOpenedAsSeries);
    notOpened.text = error.what();
    return notOpened;
}

}  // namespace

std::int64_t longestGapReadAcross(std::int64_t files)
{
    // With 40 files the limit stays 1000; with 5000 files it grows to 5000.
    return std::max(kGapReadAcrossUnasked, files);
}

SeriesAcrossGaps::SeriesAcrossGaps(const OpenSeries& first)
    : first_(first), frameCount_(first.frameCount())
{
}

SeriesAcrossGaps::SeriesAcrossGaps(const Plugin& plugin, const OpenSeries& first,
                                   const PastTheEnd& past, std::optional<std::int64_t> askedLast)
    : SeriesAcrossGaps(first)
{
    // Counts the files of the name, not the frames: 5 in the first series, 1 that was not taken
    // and 2 after it make 8.
    const std::int64_t files =
        first.frameCount() + (past.firstMissingUnreadable ? 1 : 0) + past.files;
    const std::int64_t longest = longestGapReadAcross(files);
    const SeriesNames& names = first.names();
    if (past.firstMissingUnreadable) {
        // The file the count stopped at is the last of the series' name, or one more frame
        // that cannot be read before those that follow it.
        firstMissingNotTaken_ = past.notTaken;
        // Counting this file as a frame also keeps it out of the first gap's missing numbers.
        frameCount_ = first.frameCount() + 1;
    }
    // The loop has no step of its own: the last statement of the body moves next past the files
    // just covered. The numbers must be in increasing order for the gaps and both lists to come
    // out right.
    for (std::size_t next = 0; next < past.numbers.size();) {
        // With firstNumber 1, the file numbered 9 is frame 8. If frameCount_ is 5, the gap holds
        // frames 5, 6 and 7, so missing is 3.
        const std::int64_t frameIndex = past.numbers[next] - names.firstNumber;
        // The gap before this file starts at frameCount_; a range the user named that reaches
        // into it is read, however long the gap. One that ends before it never meets it.
        const std::int64_t missing = frameIndex - frameCount_;
        // Say frameCount_ is 5 and the gap is too long: askedLast 5 reaches into it and it is
        // crossed, askedLast 4 does not and reading stops here without a GapNotCrossed.
        if (missing > longest && !(askedLast && *askedLast >= frameCount_)) {
            if (!askedLast) gapNotCrossed_ = GapNotCrossed{past.numbers[next], missing, longest};
            break;
        }
        // A file that fails to open still takes up one frame, so end has this value before the
        // attempt.
        std::int64_t end = frameIndex + 1;
        try {
            auto series = std::make_unique<OpenSeries>(plugin, names.path(past.numbers[next]));
            const bool sameSize =
                series->width() == first.width() && series->height() == first.height();
            // A series of another size is cut to one frame, so the loop meets its next file again
            // and opens a further series there. Each of its files thus becomes the first frame of
            // its own series, the one place where readPacked can fit the size itself.
            const std::int64_t frames = sameSize ? series->frameCount() : 1;
            end = frameIndex + frames;
            further_.push_back({frameIndex, frames, std::move(series)});
        } catch (const HostError& error) {
            // Only HostError makes the file an unreadable frame; other exceptions, such as memory
            // running out, leave the constructor.
            const Finding why = notOpenedBecause(names.path(past.numbers[next]), error);
            // The open's own words already end with the call's note.
            notOpened_.push_back(
                {frameIndex, why,
                 why.kind == FindingKind::NotOpenedAsSeries ? std::string() : error.callNote()});
        }
        // This is also where the next gap starts: a further series at frame 8 with 3 frames moves
        // it to 11.
        frameCount_ = std::max(frameCount_, end);
        // The frames read of a further series pass over the files it holds; the next number
        // after them starts the next one.
        while (next < past.numbers.size() && past.numbers[next] - names.firstNumber < end) ++next;
    }
}

// Closes the further series along with the list that owns them; first is only referred to and
// stays open.
SeriesAcrossGaps::~SeriesAcrossGaps() = default;

const SeriesAcrossGaps::Further* SeriesAcrossGaps::furtherHolding(std::int64_t frameIndex) const
{
    // Finds the first series that starts after frameIndex, so the one before it is the only
    // candidate. With series at 8 (3 frames) and at 20, index 10 falls in the first, as 10 - 8 is
    // below 3, while index 11 lies in the gap and gives null.
    const auto after =
        std::upper_bound(further_.begin(), further_.end(), frameIndex,
                         [](std::int64_t index, const Further& f) { return index < f.firstIndex; });
    if (after == further_.begin()) return nullptr;
    const Further& holding = *(after - 1);
    return frameIndex - holding.firstIndex < holding.frames ? &holding : nullptr;
}

const SeriesAcrossGaps::NotOpened* SeriesAcrossGaps::notOpenedAt(std::int64_t frameIndex) const
{
    const auto at = std::lower_bound(
        notOpened_.begin(), notOpened_.end(), frameIndex,
        [](const NotOpened& file, std::int64_t index) { return file.frameIndex < index; });
    // The search gives the first entry at or after frameIndex, so a match still has to be checked.
    return at != notOpened_.end() && at->frameIndex == frameIndex ? &*at : nullptr;
}

void SeriesAcrossGaps::forEachFileFrame(
    const std::function<void(std::int64_t frameIndex)>& visit) const
{
    for (std::int64_t frameIndex = 0; frameIndex < first_.frameCount(); ++frameIndex)
        visit(frameIndex);
    // This file sits directly after the first series, before whatever the two lists hold, so it is
    // visited between them.
    if (firstMissingNotTaken_.found()) visit(first_.frameCount());
    // Merges the two ordered lists: before each further series come the unopened files with lower
    // indexes, and the last loop takes those that lie after the final series.
    auto notOpened = notOpened_.begin();
    for (const Further& further : further_) {
        for (; notOpened != notOpened_.end() && notOpened->frameIndex < further.firstIndex;
             ++notOpened)
            visit(notOpened->frameIndex);
        for (std::int64_t frame = 0; frame < further.frames; ++frame)
            visit(further.firstIndex + frame);
    }
    for (; notOpened != notOpened_.end(); ++notOpened) visit(notOpened->frameIndex);
}

FrameOutcome SeriesAcrossGaps::readPacked(std::int64_t frameIndex, std::uint8_t* buffer) const
{
    if (frameIndex < first_.frameCount()) return first_.readPacked(frameIndex, buffer);
    const Further* further = furtherHolding(frameIndex);
    if (further == nullptr) {
        FrameOutcome outcome;
        // Stands for a missing number and for a file that opened no series alike; readFinding
        // tells them apart. The buffer is left untouched.
        outcome.result = E_FAIL;
        return outcome;
    }
    const OpenSeries& series = *further->series;
    const std::int64_t localIndex = frameIndex - further->firstIndex;
    FrameOutcome outcome;
    if (series.width() == first_.width() && series.height() == first_.height()) {
        outcome = series.readPacked(localIndex, buffer);
    } else {
        // The frame goes into its own buffer first because it may be larger than the caller's:
        // 1920 by 1080 needs 6220800 bytes, while a 640 by 480 stream provides 921600.
        std::vector<std::uint8_t> own(series.frameBytes());
        outcome = series.readPacked(localIndex, own.data());
        if (outcome.result == S_OK) {
            // As the plug-in fits a frame into the described size: from the top left, clipped,
            // and black where the frame does not reach.
            const std::size_t rowBytes = std::size_t{first_.width()} * 3;
            const std::size_t ownRowBytes = std::size_t{series.width()} * 3;
            // For a stream 640 wide and a frame 320 wide, rowBytes is 1920 and copied is 960, so
            // the memset below blackens the other 960 bytes. Rows below the frame's height copy
            // nothing and turn black entirely.
            const std::size_t copied = std::min(rowBytes, ownRowBytes);
            for (std::uint32_t row = 0; row < first_.height(); ++row) {
                std::uint8_t* target = buffer + row * rowBytes;
                std::size_t done = 0;
                if (row < series.height()) {
                    std::memcpy(target, own.data() + row * ownRowBytes, copied);
                    done = copied;
                }
                std::memset(target + done, 0, rowBytes - done);
            }
        }
    }
    if (localIndex == 0) {
        // Reading the first frame again makes the plug-in say again what it said describing it.
        std::vector<PluginMessage> described;
        for (const PluginMessage& message : series.descriptionMessages()) {
            const bool repeated = std::any_of(
                outcome.messages.begin(), outcome.messages.end(), [&](const PluginMessage& read) {
                    return read.level == message.level && read.caption == message.caption &&
                           read.text == message.text;
                });
            if (!repeated) described.push_back(message);
        }
        // The description was made before the frame was read, so its messages go in front. This
        // happens whether or not the read succeeded.
        outcome.messages.insert(outcome.messages.begin(), described.begin(), described.end());
    }
    return outcome;
}

Finding SeriesAcrossGaps::readFinding(std::int64_t frameIndex, const FrameOutcome& outcome) const
{
    if (frameIndex < first_.frameCount()) return first_.readFinding(frameIndex, outcome);
    if (const Further* further = furtherHolding(frameIndex))
        return further->series->readFinding(frameIndex - further->firstIndex, outcome);
    if (const NotOpened* file = notOpenedAt(frameIndex)) return file->finding;
    if (frameIndex == first_.frameCount() && firstMissingNotTaken_.found())
        return firstMissingNotTaken_;
    // An index at or past frameCount_ ends up here too, although isMissing answers false for it.
    return findingOf(FindingKind::Missing);
}

std::string SeriesAcrossGaps::readFailure(std::int64_t frameIndex,
                                          const FrameOutcome& outcome) const
{
    if (frameIndex < first_.frameCount()) return first_.readFailure(frameIndex, outcome);
    // The first series forms the name from the number alone, so it can name frames past its own
    // end, even ones without a file.
    const std::string frame =
        "frame " + std::to_string(frameIndex) + " (" + first_.frameFileName(frameIndex) + ")";
    if (const Further* further = furtherHolding(frameIndex)) {
        // The further series names the frame by its own index; the stream's stands here.
        const std::int64_t localIndex = frameIndex - further->firstIndex;
        std::string why = further->series->readFailure(localIndex, outcome);
        const std::string own = "frame " + std::to_string(localIndex) + " (" +
                                further->series->frameFileName(localIndex) + ")";
        // With firstNumber 1, "frame 0 (shot0009.png)" becomes "frame 8 (shot0009.png)". The
        // comparison guards the replacement: words that open differently are returned as they are.
        if (why.compare(0, own.size(), own) == 0) why.replace(0, own.size(), frame);
        return why;
    }
    if (const NotOpened* file = notOpenedAt(frameIndex))
        return frame + " cannot be read: " + wordsOf(file->finding) + file->callNote;
    if (frameIndex == first_.frameCount() && firstMissingNotTaken_.found())
        return frame +
               " cannot be read: the plug-in did not take it: " + wordsOf(firstMissingNotTaken_);
    return frame + " cannot be read: " + wordsOf(findingOf(FindingKind::Missing));
}

bool SeriesAcrossGaps::isMissing(std::int64_t frameIndex) const
{
    if (frameIndex < first_.frameCount() || frameIndex >= frameCount_) return false;
    if (furtherHolding(frameIndex) != nullptr) return false;
    if (notOpenedAt(frameIndex) != nullptr) return false;
    // Directly after the first series the number is missing only if the count did not stop there
    // at a file that was not taken, since neither list holds that file.
    return frameIndex != first_.frameCount() || !firstMissingNotTaken_.found();
}

bool SeriesAcrossGaps::opensNoSeriesAt(std::int64_t frameIndex) const
{
    // Uses the same bounds as isMissing. Within them a frame is held by a further series, has a
    // file that opened none, or is missing, so the two methods are never both true.
    if (frameIndex < first_.frameCount() || frameIndex >= frameCount_) return false;
    if (notOpenedAt(frameIndex) != nullptr) return true;
    return frameIndex == first_.frameCount() && firstMissingNotTaken_.found();
}
