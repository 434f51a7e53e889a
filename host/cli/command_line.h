#pragma once

// The command line of qorix-host, declared with CLI11: one subcommand per command, each with its
// own options, positionals and validators (commands/*.cpp), --plugin, --help and --version for
// the whole line, and a formatter that writes the help as qorix-host words it (cli/help.h).
// Parsing maps CLI11's errors, by their type, to a UsageError in the host's words.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli/command_registry.h"
#include "host/core/errors.h"

class Plugin;

// A command with its arguments, ready to run on the plug-in loaded for it.
using CommandRun = std::function<int(const Plugin& plugin)>;

// What a command line asks for: text to print (help or the version) and nothing to run, or the
// command to run on the plug-in at pluginPath (empty: the default one).
struct ParsedLine {
    std::string text;
    std::string pluginPath;
    bool verbose = false;  // --verbose: failures name the plug-in's call and its result
    CommandRun run;
};

class HostCommandLine {
public:
    // Declares a command on the line it is handed, through declare.
    using Declaration = void (*)(HostCommandLine& line);

    // Declares every command of commands, in their order, which is the overview's.
    template <std::size_t N>
    explicit HostCommandLine(const Declaration (&commands)[N]) : HostCommandLine(commands, N)
    {
    }
    ~HostCommandLine();
    HostCommandLine(const HostCommandLine&) = delete;
    HostCommandLine& operator=(const HostCommandLine&) = delete;

    // A declared command: its subcommand, for its own options and arguments, and the Options
    // they store into, which the command's run is handed once the line is parsed.
    template <typename Options>
    struct Declared {
        CLI::App* command;
        Options& options;
    };

    // settle, when given, runs once the command's words are all parsed, before anything is run:
    // it may sort out what the words mean together, and refuses them by throwing
    // UsageError(message), to which the parser adds the command.
    template <typename Options>
    Declared<Options> declare(const CommandText& text,
                              int (*run)(const Options& options, const Plugin& plugin),
                              void (*settle)(Options& options, CLI::App& command) = nullptr)
    {
        auto options = std::make_shared<Options>();
        CLI::App* command = addCommand(text);
        command->callback([this, options, run, settle, command] {
            if (settle != nullptr) settle(*options, *command);
            chosen_ = [options, run](const Plugin& plugin) { return run(*options, plugin); };
        });
        return {command, *options};
    }

    // Declares, on command, the arguments that may follow "--" and only there, as name; words
    // collects them.
    void addAfterSeparator(CLI::App& command, const std::string& name,
                           std::vector<std::string>& words);

    // Parses argv[1..argc-1]. Throws UsageError for anything it does not accept. One line per
    // object. Each validator's refusal is a whole message.
    ParsedLine parse(int argc, const char* const* argv);

    // The line that follows a usage error's message: the short usage of its command (the
    // program's without one) and where to read more, with a newline.
    std::string usageHint(const UsageError& error) const;

    // The parsed line, for a look at the values each option was given.
    const CLI::App& app() const { return *app_; }

private:
    HostCommandLine(const Declaration* commands, std::size_t count);
    CLI::App* addCommand(const CommandText& text);
    // Declared once every command is, before the line is parsed.
    void declareTrailing();
    void makeRefusalsWhole();
    // Refuses "--NAME=" with nothing after the "=" for an option that takes a value.
    void refuseEmptyValues(const std::vector<std::string>& words) const;
    // What a CLI11 ArgumentMismatch, ExcludesError or ConversionError was about, in the host's
    // words, found again in words, the line's words before "--"; command: CLI11's command.
    std::string mismatchOf(const std::vector<std::string>& words, const CLI::App* command) const;
    std::string excludedOf(const CLI::App* command) const;
    void refuseLeftovers(const CLI::App* command, std::size_t wordsAfterSeparator);

    std::unique_ptr<CLI::App> app_;
    CommandRegistry registry_;
    std::string pluginPath_;
    bool verbose_ = false;
    CommandRun chosen_;
};

// "qorix-host VERSION" and a newline, the version being the project's.
std::string hostVersionLine();
