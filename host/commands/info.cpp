// qorix-host info: the plug-in's description and the series a file opens.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/cli/command_line.h"
#include "host/commands/commands.h"
#include "host/commands/shared_options.h"
#include "host/core/plugin_host.h"
#include "host/core/report.h"
#include "host/core/series_files.h"
#include "host/core/text_output.h"
#include "host/system/file_system.h"

namespace {

// Opens a series through the plug-in, gathers what its description leaves open, and prints the lot
// as text or as one JSON document. runInfo does the gathering once and hands the same values to
// either printer, so both forms rest on the same facts. With --json the handler goes through
// runInfoJson, which wraps runInfo so that a HostError still yields a document before it travels
// on. The plug-in's part of the JSON is built in one function because the success and the error
// document both carry it.
JsonValue pluginJson(const Plugin& plugin)
{
    return JsonValue::object()
        .set("path", textAsUtf8(plugin.path()))
        .set("description", textAsUtf8(plugin.info().description))
        .set("fileFilter", textAsUtf8(plugin.info().fileFilter));
}

struct InfoOptions {
    std::string file;
    // Chooses twice: the wrapper in the command's handler, and the printer in runInfo.
    bool json = false;
};

// The keys are the same for every series: with nothing to say, unnumberedNote is null and
// descriptionMessages an empty array, so a reader of the JSON need not test whether those keys
// exist.
void printJson(const Plugin& plugin, const OpenSeries& series,
               const std::optional<PastTheEnd>& past, const Reduction& reduction)
{
    const std::string note = series.unnumberedNote();
    JsonValue described = JsonValue::array();
    // These messages were said while the series was described from its first frame, so each is
    // given frame 0's file name.
    for (const PluginMessage& message : series.descriptionMessages())
        described.push(JsonValue::object()
                           .set("caption", textAsUtf8(message.caption))
                           .set("text", textAsUtf8(message.text))
                           .set("file", textAsUtf8(series.frameFileName(0))));
    JsonValue document = JsonValue::object();
    document.set("plugin", pluginJson(plugin))
        .set("file", textAsUtf8(series.file()))
        .set("frames", series.frameCount())
        .set("width", series.width())
        .set("height", series.height())
        .set("bitsPerPixel", series.bitsPerPixel())
        .set("firstFrameFile", textAsUtf8(series.frameFileName(0)))
        .set("unnumberedNote", note.empty() ? JsonValue(nullptr) : JsonValue(textAsUtf8(note)))
        .set("reduced", reductionJson(reduction))
        .set("descriptionMessages", std::move(described))
        .set("pastTheEnd", pastTheEndJson(past));
    // Made whole before any of it is written, so a failure leaves no part of it behind.
    printOutUtf8(document.dump() + "\n");
}

// Labels are padded to 16 columns so the values line up; a new label has to keep to that width.
// Unlike the JSON, lines go out one by one, and the note, reduced, description and past the end
// lines appear only when there is something to say.
void printText(const Plugin& plugin, const OpenSeries& series,
               const std::optional<PastTheEnd>& past, const Reduction& reduction)
{
    printOutLine(std::string("plug-in:        ") + plugin.info().description);
    printOutLine(std::string("file filter:    ") + plugin.info().fileFilter);
    printOutLine("file:           " + series.file());
    if (const std::string note = series.unnumberedNote(); !note.empty())
        printOutLine("note:           " + note);
    printOutLine("frames:         " + std::to_string(series.frameCount()));
    printOutLine("width:          " + std::to_string(series.width()));
    printOutLine("height:         " + std::to_string(series.height()));
    printOutLine("bits per pixel: " + std::to_string(series.bitsPerPixel()));
    // The first frame's file holds more than a host receives.
    if (reduction.any())
        printOutLine("reduced:        " + reductionWords(reduction) + " (" +
                     series.frameFileName(0) + "; the plug-in delivers 8-bit BGR)");
    // One line for each message, worded by messageLine as for frame 0, the form reportDescription
    // also uses for the commands that read frames.
    for (const PluginMessage& message : series.descriptionMessages())
        printOutLine("description:    " + messageLine(message, 0, series.frameFileName(0)));
    if (past) printOutLine("past the end:   " + describePastTheEnd(*past));
}

// Declared ahead because runInfoJson calls it and stands before its definition.
int runInfo(const InfoOptions& options, const Plugin& plugin);

// info --json for a file whose series cannot be described: one document all the same, with the
// plug-in, the file and the error; the failure then ends the run as it would without --json.
int runInfoJson(const InfoOptions& options, const Plugin& plugin)
{
    try {
        return runInfo(options, plugin);
    } catch (const HostError& error) {
        // The file is named as the user gave it, since a series that failed to open has no object
        // left to ask.
        printErrorDocument(JsonValue::object()
                               .set("plugin", pluginJson(plugin))
                               .set("file", textAsUtf8(options.file)),
                           error);
        // Rethrows the same exception, so the document adds to the failure and does not replace
        // it: the caller still sees a HostError and no exit status is returned from here.
        throw;
    }
}

int runInfo(const InfoOptions& options, const Plugin& plugin)
{
    // The series comes first because the two lookups below need its names, its frame count and the
    // path of its first frame.
    const OpenSeries series(plugin, options.file);
    const auto past = findPastTheEnd(series.names(), series.frameCount());
    // Judged from the first frame's file alone; later frames are not looked at here.
    const Reduction reduction = reductionOf(series.framePath(0));
    if (options.json)
        printJson(plugin, series, past, reduction);
    else
        printText(plugin, series, past, reduction);
    // What lies past the end, a file the plug-in could not take included, is said of the
    // series as a note: info asks for a description, and gave it whole.
    return kExitDone;
}

}  // namespace

// Declares the command with its help texts and handler, then ties the FILE argument and --json to
// the fields of the options the handler is given.
void addInfoCommand(HostCommandLine& line)
{
    auto [command, options] = line.declare<InfoOptions>(
        {"info", "info FILE [--json]",
         "the plug-in's description and the series FILE opens, and files of the series' name "
         "past a gap that ends it",
         "Opens FILE through the plug-in as a host would and prints the plug-in's description\n"
         "and file filter, the series FILE opens (frames, width, height, bits per pixel), what\n"
         "of the first frame the plug-in's 8-bit BGR leaves out (16-bit samples, alpha), what\n"
         "the plug-in said while it read the first frame's header, and the files of the\n"
         "series' name that lie past a missing number ending the series.",
         "exit status: 0 the series was described (what lies past its end, a file the plug-in\n"
         "could not take included, is part of the description), 1 failed, it could not be\n"
         "described, 2 bad arguments",
         seriesPatternHint},
        [](const InfoOptions& options, const Plugin& plugin) {
            // Only the JSON form needs the wrapper; as text, a HostError leaves runInfo with no
            // document printed for it.
            return options.json ? runInfoJson(options, plugin) : runInfo(options, plugin);
        });
    addFileArgument(*command, options.file);
    addJsonOption(*command, options.json);
}
