/*
 * Keeps the declared commands in declaration order and finds them by linear scan, by name or by
 * subcommand pointer. Each entry is its own heap allocation, so references and pointers handed out
 * stay valid when the vector grows.
 */
#include "host/cli/command_registry.h"

RegisteredCommand& CommandRegistry::add(const CommandText& text, CLI::App* command)
{
    auto registered = std::make_unique<RegisteredCommand>();
    registered->text = text;
    registered->command = command;
    commands_.push_back(std::move(registered));
    return *commands_.back();
}

const RegisteredCommand* CommandRegistry::find(const std::string& name) const
{
    // Names are not checked for uniqueness on adding; of two equal ones, the first declared is
    // found.
    for (const auto& registered : commands_)
        if (name == registered->text.name) return registered.get();
    return nullptr;
}

RegisteredCommand* CommandRegistry::find(const CLI::App* command)
{
    // A null command matches nothing, even an entry registered with a null one.
    for (const auto& registered : commands_)
        if (command != nullptr && registered->command == command) return registered.get();
    return nullptr;
}

const RegisteredCommand* CommandRegistry::find(const CLI::App* command) const
{
    for (const auto& registered : commands_)
        if (command != nullptr && registered->command == command) return registered.get();
    return nullptr;
}

std::vector<std::string> CommandRegistry::names() const
{
    std::vector<std::string> names;
    for (const auto& registered : commands_) names.emplace_back(registered->text.name);
    return names;
}
