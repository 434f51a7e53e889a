#include "host/cli/command_line.h"

#include <algorithm>

#include "host/cli/help.h"
#include "host/cli/suggestions.h"
#include "qorix_build.h"

namespace {

constexpr char kPluginDescription[] = "the plug-in to load (default: qorix.vfp beside qorix-host)";
constexpr char kVerboseDescription[] =
    "name the plug-in's call and its result in hex after each failure";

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

// "FILE", "FILE and OUT", "FILE, INDEX and OUT.png": the positionals a command needs, each of
// one word (those a command checks itself once its words are parsed too, which an option may
// stand for); the words after "--" are never needed.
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

// The options of the line's root and of command (nullptr: none), in that order of lookup.
const CLI::Option* optionNamed(const CLI::App& root, const CLI::App* command,
                               const std::string& name)
{
    if (command != nullptr)
        if (const CLI::Option* option = command->get_option_no_throw(name)) return option;
    return root.get_option_no_throw(name);
}

constexpr char kHelpCommand[] = "help";
constexpr char kSeparator[] = "--";

}  // namespace

HostCommandLine::HostCommandLine(const Declaration* commands, std::size_t count)
    : app_(std::make_unique<HostApp>("", "qorix-host"))
{
    app_->formatter(hostHelpFormatter(registry_));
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
    for (std::size_t i = 0; i < count; ++i) commands[i](*this);
}

HostCommandLine::~HostCommandLine() = default;

CLI::App* HostCommandLine::addCommand(const CommandText& text)
{
    CLI::App* command = app_->add_subcommand(text.name, text.description);
    command->footer(text.exitStatus);
    // --plugin, --version and what the command does not know go to the line's root. The one
    // word kept as its own is "--", which its trailing words take account of.
    command->fallthrough();
    command->allow_extras();
    registry_.add(text, command);
    return command;
}

void HostCommandLine::addAfterSeparator(CLI::App& command, const std::string& name,
                                        std::vector<std::string>& words)
{
    if (RegisteredCommand* registered = registry_.find(&command)) {
        registered->afterSeparator = name;
        registered->taken = &words;
    }
}

void HostCommandLine::declareTrailing()
{
    // Declared last, after the command's own positionals, so it takes what they leave. It
    // expects a word, so that a "--" before it still leads to the command's arguments (CLI11
    // hands a "--" to the parent once nothing more is expected); nothing requires one.
    for (const auto& registered : registry_.commands())
        if (registered->trailing == nullptr)
            registered->trailing =
                registered->command
                    ->add_option(registered->afterSeparator, registered->taken != nullptr
                                                                 ? *registered->taken
                                                                 : registered->refused)
                    ->expected(1, 1 << 30)
                    ->allow_extra_args();
}

void HostCommandLine::makeRefusalsWhole()
{
    // CLI11 puts an option's name before what its validator returns; a validator's refusal is a
    // whole message already, so it leaves the parse as the UsageError it is. CLI11 tells no
    // number of validators: the index past the last is refused.
    std::vector<CLI::App*> owners = {app_.get()};
    for (CLI::App* command : app_->get_subcommands([](const CLI::App*) { return true; }))
        owners.push_back(command);
    for (CLI::App* owner : owners)
        for (CLI::Option* option : owner->get_options([](const CLI::Option*) { return true; }))
            for (int index = 0;; ++index) {
                CLI::Validator* validator = nullptr;
                try {
                    validator = option->get_validator(index);
                } catch (const CLI::OptionNotFound&) {
                    break;
                }
                validator->operation([check = *validator](std::string& text) {
                    const std::string refusal = check(text);
                    if (!refusal.empty()) throw UsageError(refusal);
                    return refusal;
                });
            }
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
    makeRefusalsWhole();
    const bool hasSeparator = separator != words.end();
    const std::vector<std::string> beforeSeparator(words.begin(), separator);
    refuseEmptyValues(beforeSeparator);
    try {
        std::vector<std::string> reversed(words.rbegin(), words.rend());
        app_->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        parsed.text = app_->help();
        const CLI::App* command = parsedCommand(*app_);
        if (command != nullptr) parsed.text = command->help();
        return parsed;
    } catch (const CLI::CallForVersion& version) {
        parsed.text = version.what();
        return parsed;
    } catch (const UsageError& error) {
        // A validator's refusal, or a command's once its words are parsed.
        throw UsageError(error.what(), error.command().empty() ? commandName() : error.command());
    } catch (const CLI::RequiredError& error) {
        if (commandName().empty()) throw UsageError(error.what());
        throw UsageError("'" + commandName() + "' needs " +
                             neededArguments(*app_->get_subcommand(commandName())),
                         commandName());
    } catch (const CLI::ArgumentMismatch&) {
        throw UsageError(mismatchOf(beforeSeparator, parsedCommand(*app_)), commandName());
    } catch (const CLI::ConversionError&) {
        throw UsageError(mismatchOf(beforeSeparator, parsedCommand(*app_)), commandName());
    } catch (const CLI::ExcludesError&) {
        throw UsageError(excludedOf(parsedCommand(*app_)), commandName());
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
        const RegisteredCommand* asked = topic.empty() ? nullptr : registry_.find(topic[0]);
        parsed.text = asked != nullptr ? asked->command->help() : app_->help();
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
                if (command.empty() && registry_.find(other) != nullptr) command = other;
            throw UsageError(name + " needs a value", command);
        }
    }
}

std::string HostCommandLine::mismatchOf(const std::vector<std::string>& words,
                                        const CLI::App* command) const
{
    // A flag given a value, "--json=1", wherever it stands.
    for (const std::string& word : words) {
        const std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") != 0 || equals == std::string::npos) continue;
        const std::string name = word.substr(0, equals);
        const CLI::Option* option = optionNamed(*app_, command, name);
        if (option != nullptr && option->get_expected_max() == 0) return name + " takes no value";
    }
    // Otherwise an option that takes a value and ends the line, so no word is left for it.
    if (!words.empty()) {
        const CLI::Option* option = optionNamed(*app_, command, words.back());
        if (option != nullptr && option->get_expected_min() > 0)
            return words.back() + " needs a value";
    }
    return "an option lacks its value, or a flag was given one";
}

std::string HostCommandLine::excludedOf(const CLI::App* command) const
{
    // The first option given, in the order they are declared, that excludes another given.
    if (command != nullptr)
        for (const CLI::Option* option : command->get_options())
            if (option->count() > 0)
                for (const CLI::Option* excluded : option->get_excludes())
                    if (excluded->count() > 0)
                        return option->get_name() + " and " + excluded->get_name() +
                               " both choose the frames; give one of them";
    return "two options that exclude each other were given";
}

void HostCommandLine::refuseLeftovers(const CLI::App* command, std::size_t wordsAfterSeparator)
{
    const std::string name = command != nullptr ? command->get_name() : std::string();
    const RegisteredCommand* registered = registry_.find(command);
    const auto leftovers = static_cast<const HostApp&>(*app_).leftovers();
    // The command's arguments, those it took and those left over after them.
    std::vector<std::string> arguments;
    if (command != nullptr)
        for (const CLI::Option* option : command->get_options(
                 [](const CLI::Option* option) { return option->get_positional(); }))
            if (registered == nullptr || option != registered->trailing)
                for (const std::string& result : option->results()) arguments.push_back(result);
    // A hint of the command's own for word, or "".
    const auto hintFor = [&](const std::string& word, bool option,
                             const std::vector<std::string>& words) {
        if (registered == nullptr || registered->text.strayWordHint == nullptr)
            return std::string();
        return registered->text.strayWordHint(StrayWord{word, option, words});
    };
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
        if (const std::string hint = hintFor(word, true, arguments); !hint.empty())
            throw UsageError(hint, name);
        // A word of one dash is no misspelt long option, so nothing is suggested for it.
        throw UsageError(
            "unknown option " + word +
                (word.compare(0, 2, "--") == 0 ? suggestion(word, optionNames(*app_)) : ""),
            name);
    }
    // The trailing words: the arguments after "--" when the command takes them, otherwise
    // unexpected like any word left.
    std::vector<std::string> extras;
    if (registered != nullptr) {
        const std::vector<std::string> words = registered->trailing->results();
        if (registered->taken == nullptr) {
            extras = words;
        } else {
            if (words.size() < wordsAfterSeparator)
                throw UsageError("'" + name + "' needs " + neededArguments(*command) + " before --",
                                 name);
            extras.assign(words.begin(),
                          words.end() - static_cast<std::ptrdiff_t>(wordsAfterSeparator));
        }
    }
    for (const HostApp::Leftover& leftover : leftovers) extras.push_back(leftover.word);
    if (extras.empty()) return;
    if (command == nullptr)
        throw UsageError("unknown command '" + extras[0] + "'" +
                         suggestion(extras[0], registry_.names()));
    arguments.insert(arguments.end(), extras.begin(), extras.end());
    if (const std::string hint = hintFor(extras[0], false, arguments); !hint.empty())
        throw UsageError(hint, name);
    throw UsageError("unexpected argument '" + extras[0] + "'", name);
}

std::string HostCommandLine::usageHint(const UsageError& error) const
{
    return usageHintOf(registry_, error.command());
}

std::string hostVersionLine()
{
    return std::string("qorix-host ") + kProjectVersion + "\n";
}
