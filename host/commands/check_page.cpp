/*
 * Picks the numbers a contact sheet shows, reads the wanted frames again on several threads,
 * shrinks each to a thumbnail and gathers them as PNG data URIs in a JSON object; two smaller
 * steps turn a document into page text and write that to disk. The workers share an atomic
 * position in the list of numbers, one result slot for each number and the first exception caught.
 * They are joined before the slots are read.
 */
#include "host/commands/check_page.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "host/core/plugin_host.h"
#include "host/core/series_across_gaps.h"
#include "host/pictures/page.h"
#include "host/pictures/picture.h"
#include "host/pictures/sheet.h"

namespace {

// The thumbnails' box: a frame larger than it is made small to fit, a smaller one kept.
constexpr std::uint32_t kThumbnailWidth = 160;
constexpr std::uint32_t kThumbnailHeight = 90;

}  // namespace

std::vector<std::int64_t> pageSheetNumbers(std::int64_t first, std::int64_t last,
                                           std::uint32_t& columns)
{
    // Both ends count: 1001 to 1040 is sampled as 40 numbers, not 39.
    const SheetSampling sampling = sheetSamplingFor(last - first + 1);
    columns = sampling.columns;
    return sampledNumbers(first, last, sampling.step);
}

JsonValue pagePictures(const SeriesAcrossGaps& frames, std::int64_t firstNumber,
                       const std::vector<std::int64_t>& numbers,
                       const std::vector<std::int64_t>& sheet, std::uint32_t columns,
                       unsigned threads)
{
    const OpenSeries& series = frames.first();
    std::uint32_t width = 0, height = 0;
    // The size is worked out once from the first series and serves for every thumbnail, so the
    // JSON gives a single width and height.
    fitWithin(series.width(), series.height(), kThumbnailWidth, kThumbnailHeight, width, height);
    // Each number's data URI, or nothing when the frame has no file to read.
    std::vector<std::string> uris(numbers.size());
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        try {
            std::vector<std::uint8_t> buffer(series.frameBytes());
            std::vector<std::uint8_t> png;
            std::string error;
            // next++ hands a position to one worker only, so writing uris[at] needs no lock: no
            // two threads touch the same string.
            for (std::size_t at = next++; at < numbers.size(); at = next++) {
                // With firstNumber 1001, number 1005 is index 4; a number outside the frames is
                // skipped and its slot stays empty.
                const std::int64_t frameIndex = numbers[at] - firstNumber;
                if (frameIndex < 0 || frameIndex >= frames.frameCount() ||
                    frames.isMissing(frameIndex) || frames.opensNoSeriesAt(frameIndex))
                    continue;
                // What a host shows of a frame the plug-in fails on is what it left in the
                // buffer: black where it wrote nothing.
                std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
                frames.readPacked(frameIndex, buffer.data());
                const Picture thumbnail =
                    thumbnailFromBgr(buffer.data(), series.width(), series.height(), width, height);
                if (!encodePng(thumbnail, png, error)) throw std::bad_alloc();
                uris[at] = pngDataUri(png);
            }
        } catch (...) {
            // An exception leaving a std::thread's function would end the process, so it is kept
            // for the calling thread to throw after the joins. Moving next to the end lets the
            // other workers finish the picture in hand and take no more.
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            next = numbers.size();
        }
    };
    // The calling thread counts as a worker, so one thread fewer is started. 8 threads for 3
    // numbers make 3 workers; 0 threads or no numbers still make 1, as std::clamp needs an upper
    // bound not below the lower.
    const unsigned workers = static_cast<unsigned>(
        std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(numbers.size(), 1)));
    std::vector<std::thread> running;
    for (unsigned worker = 1; worker < workers; ++worker) running.emplace_back(work);
    work();
    for (std::thread& thread : running) thread.join();
    if (failure) std::rethrow_exception(failure);

    JsonValue pictures = JsonValue::object();
    for (std::size_t at = 0; at < numbers.size(); ++at)
        if (!uris[at].empty()) pictures.set(std::to_string(numbers[at]), std::move(uris[at]));
    JsonValue sampled = JsonValue::array();
    for (const std::int64_t number : sheet) sampled.push(number);
    return JsonValue::object()
        .set("width", width)
        .set("height", height)
        .set("frames", std::move(pictures))
        .set("sheet", std::move(sampled))
        .set("columns", columns);
}

std::string checkPage(const JsonValue& document)
{
    return pageWith(document.dump());
}

bool writePageFile(const std::string& path, const std::string& page, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::string("cannot create the file: ") + std::strerror(errno);
        return false;
    }
    // errno is copied after each step because the next call may change it, and the file is closed
    // even after a failed write so that the handle is released.
    const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
    const int writeError = errno;
    const bool flushed = std::fflush(file) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed) {
        error = std::string("cannot write the file: ") +
                std::strerror(!written ? writeError : flushError);
        return false;
    }
    return true;
}
