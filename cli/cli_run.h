// tarnel-cli's whole run: parse the command line, make the Start button's checks, create
// and fill the worker, wait for the run, print the summary; returns the exit status.
#pragma once

#include <cstdio>

namespace tarnel {

inline constexpr int EXIT_RUN_FINISHED = 0;
inline constexpr int EXIT_SOME_ENTRIES_FAILED = 1;
inline constexpr int EXIT_REFUSED = 2;
// Stopped by SIGINT or SIGTERM after the file in hand (128 + SIGINT, as shells report it).
inline constexpr int EXIT_STOPPED = 130;

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool errIsTerminal);

}  // namespace tarnel
