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

// The options' lines, which the commands' and the root's options make, come between the two.
constexpr char kOptionsHead[] =
    "\n"
    "options, after the command and before --, which ends them (what follows it are\n"
    "arguments, or for video ffmpeg's output options); --plugin and --verbose may also\n"
    "come first; the commands that take an option follow its description when not all do:\n";

constexpr char kOverviewTail[] =
    "\n"
    "Each problem is one line on standard error, in plain words; --verbose adds the\n"
    "plug-in's call and its result to the line.\n"
    "\n"
    "exit status, one meaning in every command: 0 what was asked for is whole (notes, such\n"
    "as alpha dropped, 16-bit samples reduced, files outside the frames asked for or a gap\n"
    "past them, are said once and leave it 0), 1 the job failed and no OUT was made (raw's\n"
    "standard output may hold the frames before the failure), 2 bad arguments, 3 something\n"
    "within what was asked for is missing, damaged, replaced, clipped, padded or read with\n"
    "a warning, and each is listed; a frame that cannot be read, a missing number too,\n"
    "fails raw, video and bench unless --bad-frames black or previous replaces it\n";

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

// The options of the line at a glance: the root's own, then each command's in the order the
// commands declare them, once each with the help its first command gives it, and the names of
// the commands that take it when not all do; --help and --version last.
std::string overviewOptions(const CommandRegistry& registry)
{
    if (registry.commands().empty()) return {};
    const CLI::App& root = *registry.commands().front()->command->get_parent();
    const auto nonpositional = [](const CLI::Option* option) { return option->nonpositional(); };
    const CLI::Option* help = root.get_help_ptr();
    const CLI::Option* version = root.get_version_ptr();
    std::string text;
    for (const CLI::Option* option : root.get_options(nonpositional))
        if (option != help && option != version) text += optionLine(*option);
    std::vector<std::string> listed;
    for (const auto& registered : registry.commands()) {
        for (const CLI::Option* option : registered->command->get_options(nonpositional)) {
            if (option == registered->command->get_help_ptr()) continue;
            const std::string name = option->get_name();
            if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
            listed.push_back(name);
            std::vector<std::string> takers;
            for (const auto& other : registry.commands())
                if (other->command->get_option_no_throw(name) != nullptr)
                    takers.emplace_back(other->text.name);
            std::string line = optionLine(*option);
            if (takers.size() < registry.commands().size()) {
                std::string names;
                for (const std::string& taker : takers)
                    names += (names.empty() ? "" : ", ") + taker;
                const std::string note = " (" + names + ")";
                line.pop_back();
                const std::size_t lastLine = line.size() - (line.rfind('\n') + 1);
                line += (lastLine + note.size() <= kOverviewWidth
                             ? note
                             : "\n" + std::string(kDescriptionColumn, ' ') + note.substr(1)) +
                        "\n";
            }
            text += line;
        }
    }
    for (const CLI::Option* option : {help, version})
        if (option != nullptr) text += optionLine(*option);
    return text;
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
    return text + kOptionsHead + overviewOptions(registry) + kOverviewTail;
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
