#pragma once

// The help of qorix-host as it words it: each command's from its declaration and options, and
// the program's overview, whose list of commands is made from each command's usage line and
// summary.

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

class CommandRegistry;

// The formatter of the line's root and of every command. registry must outlive it.
std::shared_ptr<CLI::FormatterBase> hostHelpFormatter(const CommandRegistry& registry);

// The line after a usage error's message: the short usage of the command named command (the
// program's for "" or a name not declared) and where to read more, with a newline.
std::string usageHintOf(const CommandRegistry& registry, const std::string& command);
