#include "host/cli/help.h"

#include <algorithm>
#include <vector>

#include "host/cli/command_registry.h"

namespace {

// What `qorix-host --help` prints before and after its list of commands, which each command's
// declaration makes; the commands' own help has the details.
constexpr char kOverviewHead[] =
    "usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS]\n"
    "       qorix-host --help | --version\n"
    "\n"
    "FILE is one file of the series, such as shots/shot0001.png, never a pattern such as\n"
    "shot%04d.png or *.png: the plug-in reads the series from that file on.\n"
    "\n"
    "commands:\n";

constexpr char kOverviewTail[] =
    "\n"
    "options, after the command and before --, which ends them (what follows it are\n"
    "arguments, or for video ffmpeg's output options); --plugin and --verbose may also\n"
    "come first:\n"
    "  --plugin PATH   the plug-in to load (default: qorix.vfp beside qorix-host)\n"
    "  --verbose       name the plug-in's call and its result in hex after each failure\n"
    "  --frames A-B    frame indices A to B, both included, counting from 0 (default: all)\n"
    "  --numbers A-B   the frames whose files are numbered A to B, both included, such as\n"
    "                  1001-1010 for shot1001.png to shot1010.png; instead of --frames\n"
    "  --number N      for frame: the frame whose file is numbered N, instead of INDEX\n"
    "  --threads N     threads reading frames at once, 1 to 1024 (default: one per\n"
    "                  processor the host may use, but fewer if their window of 2N frame\n"
    "                  buffers would pass 1 GiB)\n"
    "  --fps RATE      frames per second: whole (24), a fraction (30000/1001) or a decimal\n"
    "                  (29.97); default 24\n"
    "  --repeat K      read the frames K times over (default 1)\n"
    "  --bad-frames WHAT\n"
    "                  what stands in for a frame that cannot be read (damaged, missing,\n"
    "                  unreadable): stop (default: end with an error), black, or previous\n"
    "                  (the frame delivered before it; black for the first); with black or\n"
    "                  previous, raw and video read on across missing numbers up to the\n"
    "                  last file of the series' name, each missing one a frame replaced\n"
    "  --ffmpeg PATH   the ffmpeg video runs (default: ffmpeg on PATH); OUT is read back\n"
    "                  by the ffprobe beside it\n"
    "  --no-ffmpeg-defaults\n"
    "                  video's output options are only those after --\n"
    "  -y, --overwrite replace an existing OUT without asking (otherwise it is kept, or on\n"
    "                  a terminal the user is asked)\n"
    "  --json          one JSON document with the same facts on standard output\n"
    "  --help, -h      this text; after a command, that command's own\n"
    "  --version       qorix-host's version\n"
    "\n"
    "Each problem is one line on standard error, in plain words; --verbose adds the\n"
    "plug-in's call and its result to the line.\n"
    "\n"
    "exit status: 0 done (for check: every frame sound, nothing reduced and nothing past\n"
    "the end), 1 failed, 2 bad arguments, 3 check found a problem, info found the series\n"
    "stopping at a file the plug-in could not take, or raw or video replaced frames that\n"
    "could not be read, clipped or padded frames of another size, reduced 16-bit samples\n"
    "or alpha, or read a series with files of its name past a gap that ends it\n";

// The overview's lines are at most this wide. In its list of commands, a command's usage words
// follow its name and go on indented below them; its summary starts at kSummaryColumn, on the
// usage's last line when that leaves room.
constexpr std::size_t kOverviewWidth = 88;
constexpr std::size_t kSummaryColumn = 29;
constexpr char kOptionsWord[] = "[OPTIONS]";

// An option's line in a command's help: its name and value padded to the column where the
// description starts, each further line of the description indented to it.
constexpr std::size_t kDescriptionColumn = 18;

std::string optionLine(const CLI::Option& option)
{
    // "-y, --overwrite" for an option with a short name too.
    std::string names = option.get_name(false, true);
    for (std::size_t comma = names.find(','); comma != std::string::npos;
         comma = names.find(',', comma + 2))
        names.insert(comma + 1, " ");
    std::string line = "  " + names;
    if (!option.get_type_name().empty() && option.get_expected_max() > 0)
        line += " " + option.get_type_name();
    line += line.size() < kDescriptionColumn ? std::string(kDescriptionColumn - line.size(), ' ')
                                             : "\n" + std::string(kDescriptionColumn, ' ');
    for (const char c : option.get_description()) {
        line += c;
        if (c == '\n') line += std::string(kDescriptionColumn, ' ');
    }
    return line + "\n";
}

// "[--frames A-B | --numbers A-B] [--threads N] [-y]": command's options as its usage line
// would spell them out, those that exclude one another in one pair of brackets.
std::vector<std::string> optionWords(const CLI::App& command)
{
    std::vector<std::vector<const CLI::Option*>> groups;
    for (const CLI::Option* option :
         command.get_options([](const CLI::Option* option) { return option->nonpositional(); })) {
        if (option == command.get_help_ptr()) continue;
        const auto excluded = option->get_excludes();
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
            return std::any_of(group.begin(), group.end(), [&](const CLI::Option* other) {
                return std::find(excluded.begin(), excluded.end(), other) != excluded.end();
            });
        });
        if (group != groups.end())
            group->push_back(option);
        else
            groups.push_back({option});
    }
    std::vector<std::string> words;
    for (const auto& group : groups) {
        std::string word = "[";
        for (const CLI::Option* option : group) {
            if (word.size() > 1) word += " | ";
            word += option->get_snames().empty() ? "--" + option->get_lnames().front()
                                                 : "-" + option->get_snames().front();
            if (!option->get_type_name().empty() && option->get_expected_max() > 0)
                word += " " + option->get_type_name();
        }
        words.push_back(word + "]");
    }
    return words;
}

// usage split into the words a line may break between: "[--frames A-B | --numbers A-B]" is one,
// and "[OPTIONS]" stands for each of command's options.
std::vector<std::string> usageWords(const std::string& usage, const CLI::App& command)
{
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    const auto end = [&] {
        if (word == kOptionsWord) {
            for (std::string& option : optionWords(command)) words.push_back(std::move(option));
        } else if (!word.empty()) {
            words.push_back(word);
        }
        word.clear();
    };
    for (const char c : usage) {
        if (c == ' ' && depth == 0) {
            end();
            continue;
        }
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        word += c;
    }
    end();
    return words;
}

// text broken between words into lines of at most kOverviewWidth, the first starting at column
// first and the others at column indent; each line but the last ends in a newline.
std::string wrapped(const std::vector<std::string>& words, std::size_t first, std::size_t indent)
{
    std::string text;
    std::size_t column = first;
    bool lineEmpty = true;
    for (const std::string& word : words) {
        if (!lineEmpty && column + 1 + word.size() > kOverviewWidth) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
        lineEmpty = false;
    }
    return text;
}

std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + ' ') {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

std::string overview(const CommandRegistry& registry)
{
    std::size_t nameWidth = 0;
    for (const auto& registered : registry.commands())
        nameWidth = std::max(nameWidth, std::string(registered->text.name).size());
    const std::size_t usageColumn = 2 + nameWidth + 1;
    std::string text = kOverviewHead;
    for (const auto& registered : registry.commands()) {
        const std::string name = registered->text.name;
        std::string usage = registered->text.usage;
        // The usage line names its command first; the list has the name in a column of its own.
        if (usage.compare(0, name.size() + 1, name + " ") == 0) usage.erase(0, name.size() + 1);
        std::string entry =
            "  " + name + std::string(nameWidth - name.size() + 1, ' ') +
            wrapped(usageWords(usage, *registered->command), usageColumn, usageColumn);
        const std::size_t lastLine = entry.size() - (entry.rfind('\n') + 1);
        entry += lastLine + 2 <= kSummaryColumn ? std::string(kSummaryColumn - lastLine, ' ')
                                                : "\n" + std::string(kSummaryColumn, ' ');
        text += entry +
                wrapped(splitWords(registered->text.summary), kSummaryColumn, kSummaryColumn) +
                "\n";
    }
    return text + kOverviewTail;
}

// A command's help: its usage line, what it does, its options and the global --plugin and
// --verbose, and its exit statuses. The program's own help is the overview.
class HostFormatter : public CLI::FormatterBase {
public:
    explicit HostFormatter(const CommandRegistry& registry) : registry_(registry) {}

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        const RegisteredCommand* registered = registry_.find(app);
        if (app->get_parent() == nullptr || registered == nullptr) return overview(registry_);
        std::string help = std::string("usage: qorix-host ") + registered->text.usage + "\n\n" +
                           app->get_description() + "\n\n";
        for (const CLI::Option* option :
             app->get_options([](const CLI::Option* option) { return option->nonpositional(); }))
            if (option != app->get_help_ptr()) help += optionLine(*option);
        help += optionLine(*app->get_parent()->get_option("--plugin"));
        help += optionLine(*app->get_parent()->get_option("--verbose"));
        return help + "\n" + app->get_footer() + "\n";
    }

private:
    const CommandRegistry& registry_;
};

}  // namespace

std::shared_ptr<CLI::FormatterBase> hostHelpFormatter(const CommandRegistry& registry)
{
    return std::make_shared<HostFormatter>(registry);
}

std::string usageHintOf(const CommandRegistry& registry, const std::string& command)
{
    if (const RegisteredCommand* registered = registry.find(command))
        return std::string("usage: qorix-host ") + registered->text.usage + " (more: qorix-host " +
               registered->text.name + " --help)\n";
    return "usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS] (more: qorix-host "
           "--help)\n";
}
