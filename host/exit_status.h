#pragma once

// The exit statuses of qorix-host, the same for every command; its --help lists them.

constexpr int kExitDone = 0;           // done (check: every frame sound, nothing past the end)
constexpr int kExitFailure = 1;        // a call, a file or an output failed
constexpr int kExitUsage = 2;          // the command line was not understood
constexpr int kExitProblemsFound = 3;  // check found a problem, raw or video replaced frames
