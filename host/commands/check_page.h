#pragma once

// The page check writes with --html: check's document with the pictures it shows, embedded in
// the viewer. The pictures are what the plug-in delivers for a few frames, read again after
// the check through the same series, made small and encoded as data URIs.

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/json_value.h"

class SeriesAcrossGaps;

// The numbers first to last sampled as the contact sheet samples them (sheetSamplingFor), and
// the sheet's columns.
std::vector<std::int64_t> pageSheetNumbers(std::int64_t first, std::int64_t last,
                                           std::uint32_t& columns);

// The document's "pictures" member: the thumbnails' box, each number's thumbnail as a data URI
// and the sheet's numbers. Each of numbers (frame numbers of frames, whose frame index 0 is
// firstNumber) is read through frames on up to threads threads; a number frames has no file for
// gets no picture. Throws std::bad_alloc.
JsonValue pagePictures(const SeriesAcrossGaps& frames, std::int64_t firstNumber,
                       const std::vector<std::int64_t>& numbers,
                       const std::vector<std::int64_t>& sheet, std::uint32_t columns,
                       unsigned threads);

// The whole page of document, which is check's document with its pictures member.
std::string checkPage(const JsonValue& document);

// Writes page to path, whole or with an error saying why not.
bool writePageFile(const std::string& path, const std::string& page, std::string& error);
