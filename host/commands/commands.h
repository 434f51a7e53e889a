#pragma once

// The commands of qorix-host, listed in the one place a command is added: each declares itself
// (its usage line, summary, help, options and hint for stray words) on the command line it is
// handed, in the order the overview lists them.

#include "host/cli/command_line.h"

void addInfoCommand(HostCommandLine& line);
void addRawCommand(HostCommandLine& line);
void addVideoCommand(HostCommandLine& line);
void addFrameCommand(HostCommandLine& line);
void addBenchCommand(HostCommandLine& line);
void addCheckCommand(HostCommandLine& line);
void addSheetCommand(HostCommandLine& line);

constexpr HostCommandLine::Declaration kHostCommands[] = {
    addInfoCommand,  addRawCommand,   addVideoCommand, addFrameCommand,
    addBenchCommand, addCheckCommand, addSheetCommand,
};
