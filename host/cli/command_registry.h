#pragma once

// The commands of the line as each declared itself: the words its help, the overview and the
// usage hint take from it, its subcommand, its hint for stray words, and the words after "--"
// it takes. The parser and the help look commands up here; none of them names one.

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/cli/stray_words.h"

// What a command says of itself.
struct CommandText {
    const char* name;
    const char* usage;        // its usage line's words after "qorix-host", its name first
    std::string summary;      // what it does, in one sentence, for the overview
    const char* description;  // the paragraph before its options in its help
    const char* exitStatus;   // the paragraph after them
    StrayWordHint strayWordHint = nullptr;  // nullptr: the parser's words only
};

// A declared command.
struct RegisteredCommand {
    CommandText text;
    CLI::App* command;
    // The words after the command's own positionals, which only "--" may lead to: named
    // afterSeparator in the help, stored in taken when the command takes them (nullptr: it does
    // not, and they are kept in refused to be refused).
    std::string afterSeparator = "ARGUMENTS";
    std::vector<std::string>* taken = nullptr;
    std::vector<std::string> refused;
    const CLI::Option* trailing = nullptr;  // declared once every command is
};

// The declared commands, in the order they were declared. Holds no CLI::App of its own: each
// command's subcommand belongs to the line's root.
class CommandRegistry {
public:
    RegisteredCommand& add(const CommandText& text, CLI::App* command);

    // The command named name, or of the subcommand command; nullptr for none.
    const RegisteredCommand* find(const std::string& name) const;
    RegisteredCommand* find(const CLI::App* command);
    const RegisteredCommand* find(const CLI::App* command) const;

    const std::vector<std::unique_ptr<RegisteredCommand>>& commands() const { return commands_; }
    std::vector<std::string> names() const;

private:
    std::vector<std::unique_ptr<RegisteredCommand>> commands_;
};
