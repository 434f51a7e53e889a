/*
 * Turns a Finding into what people and programs read: an English phrase, a JSON object with a
 * stable key, or the FailureKind of a failure. The phrase is built in two steps: the kind's own
 * words first, then, for kinds that don't already quote it, what the decoder said. The JSON
 * carries that same phrase beside the separate facts its kind has, so both forms agree. The
 * functions keep no state between calls and read only the fields that the finding's kind or cut
 * place gives a meaning to, besides the decoder's text, which can come with other kinds too.
 */
#include "host/core/finding_words.h"

#include "host/system/file_system.h"

namespace {

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

std::string sizeText(std::uint32_t width, std::uint32_t height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// "its IDAT chunk", or "a chunk" for one whose type is no name.
std::string chunkWords(const std::string& chunk)
{
    // An empty name has no wording here, so a caller that can have one must deal with it first, as
    // cutWords does for a cut in the head of the first chunk.
    return chunk == "?" ? std::string("a chunk") : "its " + chunk + " chunk";
}

// Each ending continues the same opening. A file of 4000 bytes cut in an IDAT chunk that runs to
// 8233 gives "it is cut short: it ends at byte 4000, inside its IDAT chunk, which runs to byte
// 8233".
std::string cutWords(const Finding& finding)
{
    const std::string ends = "it is cut short: it ends at byte " + number(finding.endsAt);
    switch (finding.cut) {
    case CutPlace::InsideSignature: return ends + ", inside the PNG signature";
    case CutPlace::AfterSignature: return ends + ", right after the PNG signature";
    case CutPlace::InsideChunkHead:
        // The type of the chunk being cut may itself be incomplete, so the chunk before it is
        // named: "IHDR" gives "the chunk after its IHDR chunk", and "" means that no chunk came
        // before.
        return ends + ", inside the length and type of " +
               (finding.chunk.empty() ? std::string("its first chunk")
                                      : "the chunk after " + chunkWords(finding.chunk));
    case CutPlace::InsideChunk:
        return ends + ", inside " + chunkWords(finding.chunk) + ", which runs to byte " +
               number(finding.runsTo);
    case CutPlace::AfterChunk:
        return ends + ", after " + chunkWords(finding.chunk) +
               ", without the IEND chunk that ends a PNG file";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can warn when a new cut place is left without words.
    return ends;
}

// "qorix-host takes one file of the series, not a wildcard; give its first file, such as ..."
std::string patternWords(const Finding& finding, const char* what)
{
    // The caller passes the article along with the noun, as in "a wildcard", since it lands right
    // after "not".
    const std::string words =
        std::string("qorix-host takes one file of the series, not ") + what + "; ";
    // No example means that no file matched. An empty folder means that the name was given without
    // one, so the phrase says "here".
    if (finding.example.empty())
        return words + "no file " + (finding.folder.empty() ? "here" : "in " + finding.folder) +
               " matches it";
    return words + "give its first file, such as " + finding.example +
           ", and the whole series is read";
}

// The words of the finding's own kind, without what the decoder said beside it.
std::string kindWords(const Finding& finding)
{
    // Each kind has its own case and there is no default, so a compiler can point out a new kind
    // that has no words yet. A kind that puts finding.text into its words must also be listed in
    // textIsItsOwn.
    switch (finding.kind) {
    case FindingKind::None: return {};
    case FindingKind::Missing: return "the file is missing";
    case FindingKind::MissingSinceOpened: return "missing since the series was opened";
    case FindingKind::LinkToNothing: return "it is a link to nothing";
    case FindingKind::Folder:
        return finding.example.empty()
                   ? "it is a folder, not a regular file"
                   : "it is a folder, not a regular file; give one file of the series, such as " +
                         finding.example;
    case FindingKind::NotRegularFile: return "it is not a regular file";
    case FindingKind::CannotOpen:
        return finding.systemReason.empty() ? "it cannot be opened"
                                            : "it cannot be opened: " + finding.systemReason;
    case FindingKind::UnreadableSinceOpened:
        // A copy with the kind changed reuses the CannotOpen words, system reason included:
        // "unreadable since the series was opened: it cannot be opened: ...". The recursion ends
        // after one step, because the CannotOpen case calls nothing further.
        return "unreadable since the series was opened: " + kindWords([&] {
                   Finding opened = finding;
                   opened.kind = FindingKind::CannotOpen;
                   return opened;
               }());
    case FindingKind::Empty: return "the file is empty";
    case FindingKind::CutShort: return cutWords(finding);
    case FindingKind::NoSignature:
        return "it is not a PNG file (it does not start with the PNG signature)";
    case FindingKind::NameTooLong:
        return "its name is " + number(finding.length) +
               " bytes long, and the plug-in takes names of at most " + number(finding.limit) +
               " bytes; move the series to a shorter path";
    case FindingKind::ExtensionTooLong:
        return "its extension is " + number(finding.length) +
               " bytes long, and the plug-in takes extensions of at most " + number(finding.limit) +
               " bytes";
    case FindingKind::NumberPastLargest:
        return "the number in its name passes " + number(finding.limit) +
               ", the largest a frame can have";
    case FindingKind::NumberPattern: return patternWords(finding, "a frame number pattern");
    case FindingKind::Wildcard: return patternWords(finding, "a wildcard");
    case FindingKind::Damaged: return "it is damaged: " + finding.text;
    case FindingKind::OutOfMemory:
        return "out of memory while it was read, so what it holds is not known; check it again "
               "(the decoder says: " +
               finding.text + ")";
    case FindingKind::GreyscaleStart:
        return "it is greyscale, and a series must start with a colour frame: open the series "
               "at a later colour file, or convert the files to RGB first";
    case FindingKind::RefusedDespiteSound:
        // The size and the remark on the name are independent of each other: a header read as
        // 16x12 with nameFits false gives "... the host finds a PNG file of 16x12" and nothing
        // after it.
        return std::string("the plug-in refused it, and the host finds a PNG file") +
               (finding.headerRead ? " of " + sizeText(finding.width, finding.height) : "") +
               (finding.nameFits ? " whose name fits a numbered series" : "");
    case FindingKind::NotOpenedAsSeries:
        return "the plug-in cannot open a series at it: " + finding.text;
    case FindingKind::ChangedWhileRead:
        return "changed while it was read, so what it holds is not known; check it again";
    case FindingKind::OtherSize:
        return sizeText(finding.width, finding.height) + " instead of " +
               sizeText(finding.streamWidth, finding.streamHeight) + ", delivered " +
               fittingEffect(finding.width, finding.height, finding.streamWidth,
                             finding.streamHeight);
    case FindingKind::Greyscale: return "greyscale, delivered as grey";
    case FindingKind::Warning:
        return "delivered with a warning, which a host shows in a box: " + finding.text;
    }
    return {};
}

// Whether text is the kind's own words rather than what the decoder said beside a look.
bool textIsItsOwn(FindingKind kind)
{
    // This list must match the cases of kindWords that quote finding.text. A kind missing here
    // would have the decoder's words said twice; one listed without quoting them would lose them.
    return kind == FindingKind::Damaged || kind == FindingKind::OutOfMemory ||
           kind == FindingKind::Warning || kind == FindingKind::NotOpenedAsSeries;
}

const char* cutKey(CutPlace cut)
{
    switch (cut) {
    case CutPlace::InsideSignature: return "insideSignature";
    case CutPlace::AfterSignature: return "afterSignature";
    case CutPlace::InsideChunkHead: return "insideChunkHead";
    case CutPlace::InsideChunk: return "insideChunk";
    case CutPlace::AfterChunk: return "afterChunk";
    }
    return "";
}

}  // namespace

std::string wordsOf(const Finding& finding)
{
    std::string words = kindWords(finding);
    // The host's look comes first: the decoder's words ("Read Error") are the same for a file
    // cut short and an empty one.
    if (!textIsItsOwn(finding.kind) && !finding.text.empty())
        words += "; the decoder says: " + finding.text;
    return words;
}

// The keys are what a reader of the JSON matches on, so they stay as they are even if an
// enumerator is renamed. Some already differ from the enumerator's name: NoSignature is "notPng",
// OtherSize is "size" and CannotOpen is "cannotBeOpened". The pointers are to string literals and
// stay valid for the whole run.
const char* keyOf(FindingKind kind)
{
    switch (kind) {
    case FindingKind::None: return "none";
    case FindingKind::Missing: return "missing";
    case FindingKind::MissingSinceOpened: return "missingSinceOpened";
    case FindingKind::LinkToNothing: return "linkToNothing";
    case FindingKind::Folder: return "folder";
    case FindingKind::NotRegularFile: return "notRegularFile";
    case FindingKind::CannotOpen: return "cannotBeOpened";
    case FindingKind::UnreadableSinceOpened: return "unreadableSinceOpened";
    case FindingKind::Empty: return "empty";
    case FindingKind::CutShort: return "cutShort";
    case FindingKind::NoSignature: return "notPng";
    case FindingKind::NameTooLong: return "nameTooLong";
    case FindingKind::ExtensionTooLong: return "extensionTooLong";
    case FindingKind::NumberPastLargest: return "numberPastLargest";
    case FindingKind::NumberPattern: return "numberPattern";
    case FindingKind::Wildcard: return "wildcard";
    case FindingKind::Damaged: return "damaged";
    case FindingKind::OutOfMemory: return "outOfMemory";
    case FindingKind::GreyscaleStart: return "greyscaleStart";
    case FindingKind::RefusedDespiteSound: return "refused";
    case FindingKind::NotOpenedAsSeries: return "notOpenedAsSeries";
    case FindingKind::ChangedWhileRead: return "changed";
    case FindingKind::OtherSize: return "size";
    case FindingKind::Greyscale: return "greyscale";
    case FindingKind::Warning: return "warning";
    }
    return "none";
}

JsonValue findingJson(const Finding& finding)
{
    // Kind and words are there for every finding; the switch below adds only the facts that its
    // kind fills in. The words go through textAsUtf8 because they can hold paths and the system's
    // own text.
    JsonValue json = JsonValue::object()
                         .set("kind", keyOf(finding.kind))
                         .set("words", textAsUtf8(wordsOf(finding)));
    switch (finding.kind) {
    case FindingKind::CutShort:
        json.set("endsAt", finding.endsAt).set("cut", cutKey(finding.cut));
        // Null stands for no chunk, while "?" is passed on as it is for a chunk without a name.
        // The type is plain ASCII, so it needs no conversion.
        json.set("chunk", finding.chunk.empty() ? JsonValue(nullptr) : JsonValue(finding.chunk));
        // The other cut places leave runsTo at 0, which would read as a real position, so the key
        // is left out for them.
        if (finding.cut == CutPlace::InsideChunk) json.set("runsTo", finding.runsTo);
        break;
    case FindingKind::CannotOpen:
    case FindingKind::UnreadableSinceOpened:
        json.set("systemReason", textAsUtf8(finding.systemReason));
        break;
    case FindingKind::NameTooLong:
    case FindingKind::ExtensionTooLong:
        json.set("length", finding.length).set("limit", finding.limit);
        break;
    case FindingKind::NumberPastLargest: json.set("limit", finding.limit); break;
    case FindingKind::Folder:
    case FindingKind::NumberPattern:
    case FindingKind::Wildcard:
        // Null tells a reader that no file could be suggested, which an empty string would leave
        // unclear.
        json.set("example", finding.example.empty() ? JsonValue(nullptr)
                                                    : JsonValue(textAsUtf8(finding.example)));
        break;
    case FindingKind::RefusedDespiteSound:
        // Without a header the size is unknown, so both keys are left out rather than given as 0.
        if (finding.headerRead) json.set("width", finding.width).set("height", finding.height);
        break;
    case FindingKind::OtherSize:
        json.set("width", finding.width)
            .set("height", finding.height)
            .set("streamWidth", finding.streamWidth)
            .set("streamHeight", finding.streamHeight)
            .set("delivered", fittingEffect(finding.width, finding.height, finding.streamWidth,
                                            finding.streamHeight));
        break;
    // The remaining kinds have no facts beyond their words and text. Because of this default, a
    // new kind with facts of its own gets no compiler warning here and needs its case added by
    // hand.
    default: break;
    }
    // Added for any kind that has text, even where the words already quote it, so a program can
    // read the decoder's message without taking the phrase apart.
    if (!finding.text.empty()) json.set("decoderSays", textAsUtf8(finding.text));
    return json;
}

// Several findings share one failure: an empty or cut file counts as Damaged, and whatever keeps a
// regular file from being reached, such as a folder in its place or a refusal by the system,
// counts as Missing. FindingKind::CannotOpen therefore gives FailureKind::Missing, not the
// CannotOpen of the same name.
FailureKind failureKindOf(const Finding& finding)
{
    switch (finding.kind) {
    case FindingKind::OutOfMemory: return FailureKind::OutOfMemory;
    case FindingKind::Damaged:
    case FindingKind::Empty:
    case FindingKind::CutShort: return FailureKind::Damaged;
    case FindingKind::Missing:
    case FindingKind::MissingSinceOpened:
    case FindingKind::LinkToNothing:
    case FindingKind::Folder:
    case FindingKind::NotRegularFile:
    case FindingKind::CannotOpen:
    case FindingKind::UnreadableSinceOpened: return FailureKind::Missing;
    case FindingKind::NoSignature: return FailureKind::NotPng;
    case FindingKind::GreyscaleStart: return FailureKind::Greyscale;
    case FindingKind::RefusedDespiteSound: return FailureKind::Refused;
    // Name, pattern and wildcard findings, among others, have no failure kind of their own and end
    // as Failed.
    default: break;
    }
    return FailureKind::Failed;
}

std::string fittingEffect(std::uint32_t width, std::uint32_t height, std::uint32_t streamWidth,
                          std::uint32_t streamHeight)
{
    // Width and height are judged separately, so both can hold: 20x9 in a 16x12 stream is clipped
    // in width and padded in height, while 10x6 is only padded. The sizes must differ, since equal
    // ones would also come out as "padded".
    const bool clipped = width > streamWidth || height > streamHeight;
    const bool padded = width < streamWidth || height < streamHeight;
    return clipped && padded ? "clipped and padded" : clipped ? "clipped" : "padded";
}

std::string missingFilesWords(std::int64_t numbers)
{
    // A single number takes its words from the Missing finding, so the phrase matches the one
    // given for a single file; any other count gets the plural.
    if (numbers == 1) {
        Finding missing;
        missing.kind = FindingKind::Missing;
        return wordsOf(missing);
    }
    return "the files are missing";
}
