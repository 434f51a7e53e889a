/*
 * Turns facts that a command has gathered into report words and JSON values. The JSON builders
 * reuse the word builders, so a document and a printed line give the same reason in the same
 * words. Names, reasons and error messages pass through textAsUtf8 on their way into a document.
 * Only printErrorDocument writes anything; the other functions just return what they build.
 */
#include "host/core/report.h"

#include <new>
#include <utility>

#include "host/core/finding_words.h"
#include "host/core/text_output.h"

std::string describePastTheEnd(const PastTheEnd& past)
{
    std::string text = past.firstMissing + (past.firstMissingUnreadable
                                                ? " exists, but the plug-in could not take it: " +
                                                      wordsOf(past.notTaken)
                                                : std::string(" is missing"));
    // The names in first and last are used only past this point, when at least one file follows.
    if (past.files == 0) return text;
    text += "; " + countOf(past.files, "file follows", "files follow") + " it: " + past.first;
    // A single file is named once, "1 file follows it: shot0006.png", without a range.
    if (past.files > 1) text += " to " + past.last;
    return text;
}

std::string reductionWords(const Reduction& reduction)
{
    std::string words = reduction.sixteenBit ? "16-bit samples cut to 8 bits" : "";
    // The conditional yields a plain character pointer, so one side of the plus has to be a
    // std::string for the two to be joined.
    if (reduction.alpha) words += (words.empty() ? "" : ", ") + std::string("alpha dropped");
    return words;
}

JsonValue reductionJson(const Reduction& reduction)
{
    if (!reduction.any()) return nullptr;
    return JsonValue::object()
        .set("sixteenBit", reduction.sixteenBit)
        .set("alpha", reduction.alpha)
        .set("what", reductionWords(reduction));
}

std::string countOf(std::int64_t count, const char* singular, const char* plural)
{
    // Zero takes the plural as well: "0 files follow".
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

JsonValue pastTheEndJson(const std::optional<PastTheEnd>& past)
{
    if (!past) return nullptr;
    return JsonValue::object()
        .set("firstMissing", textAsUtf8(past->firstMissing))
        .set("firstMissingUnreadable", past->firstMissingUnreadable)
        .set("firstMissingNotTakenBecause", past->firstMissingUnreadable
                                                ? JsonValue(textAsUtf8(wordsOf(past->notTaken)))
                                                : JsonValue(nullptr))
        .set("firstMissingFinding",
             past->firstMissingUnreadable ? findingJson(past->notTaken) : JsonValue(nullptr))
        .set("files", past->files)
        .set("first", textAsUtf8(past->first))
        .set("last", textAsUtf8(past->last));
}

const char* failureKindJson(FailureKind kind)
{
    switch (kind) {
    // Failed leaves the switch and shares the last return with a value outside the enumerators, so
    // the function gives a key for whatever it is handed.
    case FailureKind::Failed: break;
    case FailureKind::OutOfMemory: return "outOfMemory";
    case FailureKind::CannotOpen: return "cannotOpen";
    case FailureKind::Damaged: return "damaged";
    case FailureKind::Missing: return "missing";
    case FailureKind::NotPng: return "notPng";
    case FailureKind::Greyscale: return "greyscale";
    case FailureKind::Refused: return "refused";
    }
    return "failed";
}

void printErrorDocument(JsonValue document, const HostError& error)
{
    try {
        JsonValue described = JsonValue::object()
                                  .set("kind", failureKindJson(error.kind()))
                                  .set("message", textAsUtf8(error.what()));
        // Without a finding the key is left out, not set to null.
        if (error.finding().found()) described.set("finding", findingJson(error.finding()));
        document.set("error", std::move(described));
        // The whole text is built before the call that prints it, so memory running out in dump
        // leaves no half document behind.
        printOutUtf8(document.dump() + "\n");
    } catch (const std::bad_alloc&) {
    }
}
