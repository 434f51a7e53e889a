#pragma once

// The failures qorix-host reports and the exit statuses it ends with, the same for every command;
// its --help lists the statuses.

#include <stdexcept>
#include <string>
#include <utility>

#include "host/core/finding.h"

// One meaning each, in every command. Notes (alpha dropped, 16-bit samples reduced, files
// outside the frames asked for, a gap past them, a far gap not crossed) are said once and never
// change the status.
constexpr int kExitDone = 0;     // what was asked for is whole
constexpr int kExitFailure = 1;  // the job failed and no OUT was made (raw's stream may be partial)
constexpr int kExitUsage = 2;    // the command line was not understood
// Something within what was asked for is missing, damaged, changed (replaced, clipped, padded)
// or read with a warning, and each is listed.
constexpr int kExitProblemsFound = 3;

// What a failure is, for the JSON documents that name it by a stable key (failureKindJson).
enum class FailureKind {
    Failed,       // anything else
    OutOfMemory,  // memory ran out: the plug-in's, libpng's or the host's
    CannotOpen,   // the plug-in did not open the file as a series
    Damaged,      // the first frame cannot be decoded
    Missing,      // the first frame's file is missing or unreadable
    NotPng,       // the first frame's file is no PNG file
    Greyscale,    // the first frame is greyscale
    Refused,      // the plug-in refused the first frame for what the host cannot see
};

// A failure the user should read: which call failed, with which result, for what; and, when
// the host found why, that finding, whose words the message holds, with the note of the call
// that the message ends with ("" unless verbose).
class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message, FailureKind kind = FailureKind::Failed,
                       Finding finding = {}, std::string callNote = {})
        : std::runtime_error(message), kind_(kind), finding_(std::move(finding)),
          callNote_(std::move(callNote))
    {
    }
    FailureKind kind() const { return kind_; }
    const Finding& finding() const { return finding_; }
    const std::string& callNote() const { return callNote_; }

private:
    FailureKind kind_;
    Finding finding_;
    std::string callNote_;
};

// The reader of standard output has closed its end: not a failure, the end of the run, which
// ends as a pipe's producer conventionally does (endForGoneReader) and says nothing.
class ReaderGone : public std::exception {
public:
    const char* what() const noexcept override { return "the reader of standard output has gone"; }
};

// Bad arguments: the message says what is wrong; command() names the command whose usage to show
// after it, empty when no command is known.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message, std::string command = {})
        : std::runtime_error(message), command_(std::move(command))
    {
    }
    const std::string& command() const { return command_; }

private:
    std::string command_;
};
