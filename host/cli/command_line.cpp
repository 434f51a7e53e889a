#include "host/cli/command_line.h"

#include <algorithm>

#include "host/commands/command.h"
#include "host/system/file_system.h"
#include "qorix_build.h"

namespace {

// What `qorix-host --help` prints: the commands and options at a glance, each command's own help
// having the details.
constexpr char kOverview[] =
    "usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS]\n"
    "       qorix-host --help | --version\n"
    "\n"
    "FILE is one file of the series, such as shots/shot0001.png, never a pattern such as\n"
    "shot%04d.png or *.png: the plug-in reads the series from that file on.\n"
    "\n"
    "commands:\n"
    "  info  FILE [--json]        the plug-in's description and the series FILE opens, and\n"
    "                             files of the series' name past a gap that ends it\n"
    "  raw   FILE [--frames A-B | --numbers A-B] [--threads N] [--fps RATE]\n"
    "        [--bad-frames WHAT]  the frames as packed bgr24 on standard output, the matching\n"
    "                             ffmpeg input options on standard error\n"
    "  video FILE OUT [--frames A-B | --numbers A-B] [--threads N] [--fps RATE]\n"
    "                 [--bad-frames WHAT] [--ffmpeg PATH] [--no-ffmpeg-defaults] [-y]\n"
    "                 [-- FFMPEG-OUTPUT-OPTIONS...]\n"
    "                             the frames encoded by ffmpeg into OUT, by default FFV1 for\n"
    "                             .mkv (lossless for the 8-bit BGR frames the plug-in\n"
    "                             delivers), H.264 in yuv420p for .mp4 and .mov (odd sizes\n"
    "                             padded), VP9 in yuv420p for .webm; options after -- come\n"
    "                             after the defaults; the ffmpeg line is shown\n"
    "  frame FILE INDEX|--number N OUT.png [-y]\n"
    "                             frame INDEX (counting from 0), or the frame numbered N in\n"
    "                             its file's name, as a PNG file\n"
    "  bench FILE [--frames A-B | --numbers A-B] [--threads N] [--repeat K]\n"
    "                             reads the frames, discards them and prints the rate\n"
    "  check FILE [--frames A-B | --numbers A-B] [--threads N] [--json]\n"
    "                             reads every frame and reports each one that is damaged,\n"
    "                             missing or unreadable, of another size than the series'\n"
    "                             (so clipped or padded) or greyscale, and files of the\n"
    "                             series' name past a gap that ends it\n"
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

constexpr char kPluginDescription[] = "the plug-in to load (default: qorix.vfp beside qorix-host)";
constexpr char kVerboseDescription[] =
    "name the plug-in's call and its result in hex after each failure";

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

// A command's help: its usage line, what it does, its options and the global --plugin, and its
// exit statuses. The program's own help is the overview.
class HostFormatter : public CLI::FormatterBase {
public:
    explicit HostFormatter(std::function<std::string(const std::string&)> usageOf)
        : usageOf_(std::move(usageOf))
    {
    }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        if (app->get_parent() == nullptr || usageOf_(app->get_name()).empty()) return kOverview;
        std::string help = "usage: qorix-host " + usageOf_(app->get_name()) + "\n\n" +
                           app->get_description() + "\n\n";
        for (const CLI::Option* option :
             app->get_options([](const CLI::Option* option) { return option->nonpositional(); }))
            if (option != app->get_help_ptr()) help += optionLine(*option);
        help += optionLine(*app->get_parent()->get_option("--plugin"));
        help += optionLine(*app->get_parent()->get_option("--verbose"));
        return help + "\n" + app->get_footer() + "\n";
    }

private:
    std::function<std::string(const std::string&)> usageOf_;
};

// The root of the line, which also keeps what no command took, each word with whether CLI11
// saw an option in it.
class HostApp : public CLI::App {
public:
    using CLI::App::App;

    struct Leftover {
        std::string word;
        bool option;
    };
    std::vector<Leftover> leftovers() const
    {
        std::vector<Leftover> words;
        for (const auto& [classifier, word] : missing_)
            if (classifier != CLI::detail::Classifier::POSITIONAL_MARK)
                words.push_back({word, classifier != CLI::detail::Classifier::NONE});
        return words;
    }
};

// Edits (insertions, deletions, substitutions) that turn one word into the other.
std::size_t editDistance(const std::string& from, const std::string& to)
{
    std::vector<std::size_t> row(to.size() + 1);
    for (std::size_t j = 0; j <= to.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[to.size()];
}

// "; did you mean 'check'?" for the nearest of names within two edits of word, or "".
std::string suggestion(const std::string& word, const std::vector<std::string>& names)
{
    std::string best;
    std::size_t bestDistance = 3;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(word, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

// The names of app's options, long and short, its commands' included.
std::vector<std::string> optionNames(const CLI::App& app)
{
    std::vector<std::string> names;
    const auto add = [&](const CLI::App& owner) {
        for (const CLI::Option* option : owner.get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
            for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        }
    };
    add(app);
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        add(*command);
    return names;
}

// An option of ffmpeg's, such as -crf or -c:v: one dash, then a letter.
bool looksLikeFfmpegOption(const std::string& word)
{
    return word.size() >= 2 && word[0] == '-' &&
           ((word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z'));
}

// The name an option has in a message of CLI11's ("--threads: 1 required TEXT missing",
// "Could not convert: --help = all").
std::string optionNameIn(const std::string& text)
{
    const auto dash = text.find('-');
    if (dash == std::string::npos) return std::string();
    return text.substr(dash, text.find_first_of(" :=", dash) - dash);
}

// "FILE", "FILE and OUT", "FILE, INDEX and OUT.png": the positionals a command needs, each of
// one word (frame's INDEX and OUT.png are needed too, though an option may stand for INDEX);
// the words after "--" are never needed.
std::string neededArguments(const CLI::App& command)
{
    std::vector<std::string> names;
    for (const CLI::Option* option :
         command.get_options([](const CLI::Option* option) { return option->get_positional(); }))
        if (option->get_required() || option->get_expected_max() == 1)
            names.push_back(option->get_name());
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

const CLI::App* parsedCommand(const CLI::App& app)
{
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
        if (command->parsed()) return command;
    return nullptr;
}

constexpr char kHelpCommand[] = "help";
constexpr char kSeparator[] = "--";

}  // namespace

HostCommandLine::HostCommandLine() : app_(std::make_unique<HostApp>("", "qorix-host"))
{
    app_->formatter(std::make_shared<HostFormatter>([this](const std::string& name) {
        for (const Usage& usage : usages_)
            if (usage.name == name) return usage.usage;
        return std::string();
    }));
    // "/x" is a path on every system, never an option.
    app_->allow_windows_style_options(false);
    // What no command takes is kept, to be refused in the host's own words.
    app_->allow_extras();
    // One command at most, and words after it are its arguments, never another command.
    app_->require_subcommand(0, 1);
    // A flag takes no value: "--help=all" is refused, not read as --help.
    app_->set_help_flag("--help,-h", "this text; after a command, that command's own")
        ->disable_flag_override();
    app_->set_version_flag("--version", hostVersionLine(), "qorix-host's version")
        ->disable_flag_override();
    app_->add_option("--plugin", pluginPath_, kPluginDescription)
        ->type_name("PATH")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(CLI::Validator(
            [](std::string& path) { return path.empty() ? "--plugin needs a path" : ""; }, ""));
    app_->add_flag("--verbose", verbose_, kVerboseDescription)->disable_flag_override();
    // "help COMMAND" is "COMMAND --help".
    app_->add_subcommand(kHelpCommand)->allow_extras()->add_option("COMMAND");
    addInfoCommand(*this);
    addRawCommand(*this);
    addVideoCommand(*this);
    addFrameCommand(*this);
    addBenchCommand(*this);
    addCheckCommand(*this);
}

HostCommandLine::~HostCommandLine() = default;

CLI::App* HostCommandLine::addCommand(const CommandText& text)
{
    usages_.push_back({text.name, text.usage});
    CLI::App* command = app_->add_subcommand(text.name, text.description);
    command->footer(text.exitStatus);
    // --plugin, --version and what the command does not know go to the line's root. The one
    // word kept as its own is "--", which its trailing words take account of.
    command->fallthrough();
    command->allow_extras();
    auto trailing = std::make_unique<Trailing>();
    trailing->command = command;
    trailing->name = "ARGUMENTS";
    trailing->taken = nullptr;
    trailing_.push_back(std::move(trailing));
    return command;
}

void HostCommandLine::addAfterSeparator(CLI::App& command, const std::string& name,
                                        std::vector<std::string>& words)
{
    for (const auto& trailing : trailing_)
        if (trailing->command == &command) {
            trailing->name = name;
            trailing->taken = &words;
        }
}

void HostCommandLine::declareTrailing()
{
    // Declared last, after the command's own positionals, so it takes what they leave. It
    // expects a word, so that a "--" before it still leads to the command's arguments (CLI11
    // hands a "--" to the parent once nothing more is expected); nothing requires one.
    for (const auto& trailing : trailing_)
        if (trailing->option == nullptr)
            trailing->option =
                trailing->command
                    ->add_option(trailing->name,
                                 trailing->taken != nullptr ? *trailing->taken : trailing->refused)
                    ->expected(1, 1 << 30)
                    ->allow_extra_args();
}

ParsedLine HostCommandLine::parse(int argc, const char* const* argv)
{
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const auto separator = std::find(words.begin(), words.end(), std::string(kSeparator));
    const std::size_t wordsAfterSeparator =
        separator == words.end() ? 0 : static_cast<std::size_t>(words.end() - separator - 1);
    const auto commandName = [&] {
        const CLI::App* command = parsedCommand(*app_);
        return command != nullptr && command->get_name() != kHelpCommand ? command->get_name()
                                                                         : std::string();
    };
    ParsedLine parsed;
    declareTrailing();
    const bool hasSeparator = separator != words.end();
    const std::vector<std::string> beforeSeparator(words.begin(), separator);
    refuseEmptyValues(beforeSeparator);
    try {
        std::reverse(words.begin(), words.end());
        app_->parse(words);
    } catch (const CLI::CallForHelp&) {
        parsed.text = app_->help();
        const CLI::App* command = parsedCommand(*app_);
        if (command != nullptr) parsed.text = command->help();
        return parsed;
    } catch (const CLI::CallForVersion& version) {
        parsed.text = version.what();
        return parsed;
    } catch (const CLI::RequiredError& error) {
        if (commandName().empty()) throw UsageError(error.what());
        throw UsageError("'" + commandName() + "' needs " +
                             neededArguments(*app_->get_subcommand(commandName())),
                         commandName());
    } catch (const CLI::ValidationError& error) {
        // The validators' refusals are whole messages; CLI11 puts the option's name before.
        const std::string what = error.what();
        const auto colon = what.find(": ");
        throw UsageError(colon == std::string::npos ? what : what.substr(colon + 2), commandName());
    } catch (const CLI::ArgumentMismatch& error) {
        // "help was given a disallowed flag override": a value given to a flag.
        const std::string what = error.what();
        if (what.find("flag override") != std::string::npos)
            throw UsageError("--" + what.substr(0, what.find(' ')) + " takes no value",
                             commandName());
        throw UsageError(optionNameIn(what) + " needs a value", commandName());
    } catch (const CLI::ExcludesError& error) {
        // "--frames excludes --numbers": two ways of choosing the same thing.
        const std::string what = error.what();
        const std::string first = optionNameIn(what);
        const std::string second = optionNameIn(what.substr(what.find(first) + first.size()));
        throw UsageError(first + " and " + second + " both choose the frames; give one of them",
                         commandName());
    } catch (const CLI::ConversionError& error) {
        throw UsageError(optionNameIn(error.what()) + " takes no value", commandName());
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what(), commandName());
    }
    const CLI::App* command = parsedCommand(*app_);
    // CLI11 takes the words after a "--" that comes first as a command line of their own.
    if (hasSeparator &&
        (command == nullptr ? wordsAfterSeparator > 0
                            : std::find(beforeSeparator.begin(), beforeSeparator.end(),
                                        command->get_name()) == beforeSeparator.end()))
        throw UsageError("'--' stands before the command; give the command first: qorix-host "
                         "COMMAND FILE ... [-- ARGUMENTS]");
    if (command != nullptr && command->get_name() == kHelpCommand) {
        const auto topic = command->get_option("COMMAND")->results();
        const CLI::App* asked = nullptr;
        for (const Usage& usage : usages_)
            if (!topic.empty() && topic[0] == usage.name) asked = app_->get_subcommand(usage.name);
        parsed.text = asked != nullptr ? asked->help() : app_->help();
        return parsed;
    }
    refuseLeftovers(command, wordsAfterSeparator);
    if (command == nullptr) throw UsageError("no command given");
    parsed.pluginPath = pluginPath_;
    parsed.verbose = verbose_;
    parsed.run = chosen_;
    return parsed;
}

void HostCommandLine::refuseEmptyValues(const std::vector<std::string>& words) const
{
    // CLI11 reads "--plugin=" as "--plugin" and takes the next word, a command or FILE, as its
    // value.
    for (const std::string& word : words) {
        if (word.size() < 4 || word.compare(0, 2, "--") != 0 || word.back() != '=' ||
            word.find('=') + 1 != word.size())
            continue;
        const std::string name = word.substr(0, word.size() - 1);
        std::vector<const CLI::App*> owners = {app_.get()};
        for (const CLI::App* command : app_->get_subcommands([](const CLI::App*) { return true; }))
            owners.push_back(command);
        for (const CLI::App* owner : owners) {
            const CLI::Option* option = owner->get_option_no_throw(name);
            if (option == nullptr || option->get_expected_min() == 0) continue;
            std::string command = owner == app_.get() ? std::string() : owner->get_name();
            for (const std::string& other : words)
                for (const Usage& usage : usages_)
                    if (command.empty() && other == usage.name) command = usage.name;
            throw UsageError(name + " needs a value", command);
        }
    }
}

void HostCommandLine::refuseLeftovers(const CLI::App* command, std::size_t wordsAfterSeparator)
{
    const std::string name = command != nullptr ? command->get_name() : std::string();
    const auto leftovers = static_cast<const HostApp&>(*app_).leftovers();
    // An option no one takes is what is wrong first, wherever it stands.
    for (const HostApp::Leftover& leftover : leftovers) {
        if (!leftover.option) continue;
        const std::string word =
            leftover.word.substr(0, leftover.word.compare(0, 2, "--") == 0 ? leftover.word.find('=')
                                                                           : std::string::npos);
        if (command != nullptr) {
            if (command->get_option_no_throw(word) != nullptr)
                throw UsageError(word + " goes after the command: qorix-host " + name +
                                     " FILE ... " + word,
                                 name);
            for (const std::string& known : optionNames(*app_))
                if (word == known) throw UsageError("'" + name + "' has no option " + word, name);
        }
        if (name == "video" && looksLikeFfmpegOption(word))
            throw UsageError("unknown option " + word +
                                 "; ffmpeg's options go after --, as in qorix-host video FILE "
                                 "OUT -- " +
                                 word + " ...",
                             name);
        // A word of one dash is no misspelt long option, so nothing is suggested for it.
        throw UsageError(
            "unknown option " + word +
                (word.compare(0, 2, "--") == 0 ? suggestion(word, optionNames(*app_)) : ""),
            name);
    }
    // The trailing words: the arguments after "--" when the command takes them, otherwise
    // unexpected like any word left.
    std::vector<std::string> extras;
    for (const auto& trailing : trailing_) {
        if (trailing->command != command) continue;
        const std::vector<std::string> words = trailing->option->results();
        if (trailing->taken == nullptr) {
            extras = words;
            break;
        }
        if (words.size() < wordsAfterSeparator)
            throw UsageError("'" + name + "' needs " + neededArguments(*command) + " before --",
                             name);
        extras.assign(words.begin(),
                      words.end() - static_cast<std::ptrdiff_t>(wordsAfterSeparator));
    }
    for (const HostApp::Leftover& leftover : leftovers) extras.push_back(leftover.word);
    if (extras.empty()) return;
    if (command == nullptr) {
        std::vector<std::string> names;
        for (const Usage& usage : usages_) names.push_back(usage.name);
        throw UsageError("unknown command '" + extras[0] + "'" + suggestion(extras[0], names));
    }
    // A pattern such as shots/*.png that the shell has expanded into every file.
    std::vector<std::string> given;
    for (const CLI::Option* option :
         command->get_options([](const CLI::Option* option) { return option->get_positional(); }))
        for (const std::string& result : option->results()) given.push_back(result);
    given.insert(given.end(), extras.begin(), extras.end());
    if (name != "frame" && given.size() > 1 && endsInPng(given[0]) && endsInPng(given[1]))
        throw UsageError("unexpected argument '" + extras[0] +
                             "': give one file of the series, such as " + given[0] +
                             ", and the whole series is read (a pattern such as *.png is "
                             "expanded by the shell into every file)",
                         name);
    throw UsageError("unexpected argument '" + extras[0] + "'", name);
}

std::string HostCommandLine::usageHint(const UsageError& error) const
{
    for (const Usage& usage : usages_)
        if (error.command() == usage.name)
            return "usage: qorix-host " + usage.usage + " (more: qorix-host " + usage.name +
                   " --help)\n";
    return "usage: qorix-host [--plugin PATH] COMMAND FILE ... [OPTIONS] (more: qorix-host "
           "--help)\n";
}

std::string hostVersionLine()
{
    return std::string("qorix-host ") + kProjectVersion + "\n";
}
