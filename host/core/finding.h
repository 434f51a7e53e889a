#pragma once

// What the host finds about a file or a frame, as data: one kind with its facts, made where the
// fact is known (the host's look at a file, the plug-in's refusal, what the decoder said), as
// Reason is inside the plug-in. Findings are plain values: copied, compared, kept in a list per
// frame number. Only host/core/finding_words.h turns one into words or into JSON.

#include <cstdint>
#include <string>

enum class FindingKind {
    None,                   // nothing found
    Missing,                // no file of that name
    MissingSinceOpened,     // a frame's file, there at open, gone when read
    LinkToNothing,          // a link whose target is missing
    Folder,                 // a folder where a file should be; example: a file of the series in it
    NotRegularFile,         // a device, a pipe or another thing that is no regular file
    CannotOpen,             // a regular file the system does not open; systemReason says why
    UnreadableSinceOpened,  // a frame's file, readable at open, that the system no longer opens
    Empty,                  // a file of 0 bytes
    CutShort,             // a PNG file that ends before its IEND chunk: endsAt, cut, chunk, runsTo
    NoSignature,          // a file that does not start with the PNG signature
    NameTooLong,          // length, limit: a path longer than the plug-in takes
    ExtensionTooLong,     // length, limit: an extension longer than the plug-in takes
    NumberPastLargest,    // limit: the number in the name passes the largest a frame can have
    NumberPattern,        // a name given as a frame number pattern (shot%04d.png); example
    Wildcard,             // a name given as a wildcard (*.png); example
    Damaged,              // the decoder cannot decode it; text: the decoder's words
    OutOfMemory,          // memory ran out while it was read; text: the decoder's words
    GreyscaleStart,       // a first frame in grey, which a series cannot start with
    RefusedDespiteSound,  // the plug-in refused it, yet it looks sound: width, height if read
    NotOpenedAsSeries,    // the plug-in opened no series at it; text: the open's own words
    ChangedWhileRead,     // the file changed while the plug-in read it
    OtherSize,            // width x height instead of the stream's; clipped, padded or both
    Greyscale,            // a later frame in grey, delivered as grey
    Warning,              // delivered, with the decoder's words in text
};

// Where a PNG file that is cut short ends.
enum class CutPlace {
    InsideSignature,  // within the 8 bytes of the signature
    AfterSignature,   // right after the signature, before any chunk
    InsideChunkHead,  // within a chunk's length and type; chunk: the chunk before it, "" for none
    InsideChunk,      // within a chunk's data or check value; chunk: it; runsTo: where it ends
    AfterChunk,       // after a whole chunk, without IEND; chunk: the last whole one
};

struct Finding {
    FindingKind kind = FindingKind::None;
    std::uint64_t endsAt = 0;  // CutShort: the file's size, the byte it ends at
    std::uint64_t length = 0;  // NameTooLong, ExtensionTooLong: the bytes of the name
    std::uint64_t limit = 0;   // NameTooLong, ExtensionTooLong, NumberPastLargest: the largest
    std::uint64_t runsTo = 0;  // CutShort inside a chunk: the byte the chunk runs to
    CutPlace cut = CutPlace::InsideSignature;
    // CutShort: the chunk's type when it is four ASCII letters ("IDAT"), otherwise "?" for a
    // chunk that has no name, or "" for none.
    std::string chunk;
    std::string systemReason;  // CannotOpen, UnreadableSinceOpened: the system's words
    // Damaged, OutOfMemory, Warning, NotOpenedAsSeries: the decoder's or the open's words. With
    // any other kind, what the decoder said beside the host's look: "the decoder says: ...".
    std::string text;
    // Folder, NumberPattern, Wildcard: a file to give instead, folder included, or "" for none.
    std::string example;
    std::string folder;  // NumberPattern, Wildcard: the folder the name was looked for in
    // RefusedDespiteSound (when headerRead), OtherSize: the frame's own size.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool headerRead = false;  // RefusedDespiteSound: the PNG header was read
    bool nameFits = false;    // RefusedDespiteSound: the name passed the plug-in's name checks
    std::uint32_t streamWidth = 0;  // OtherSize: the stream's size
    std::uint32_t streamHeight = 0;

    bool found() const { return kind != FindingKind::None; }
    bool operator==(const Finding& other) const
    {
        return kind == other.kind && endsAt == other.endsAt && length == other.length &&
               limit == other.limit && runsTo == other.runsTo && cut == other.cut &&
               chunk == other.chunk && systemReason == other.systemReason && text == other.text &&
               example == other.example && folder == other.folder && width == other.width &&
               height == other.height && headerRead == other.headerRead &&
               nameFits == other.nameFits && streamWidth == other.streamWidth &&
               streamHeight == other.streamHeight;
    }
    bool operator!=(const Finding& other) const { return !(*this == other); }
};

// A finding of kind with nothing else known.
inline Finding findingOf(FindingKind kind)
{
    Finding finding;
    finding.kind = kind;
    return finding;
}
