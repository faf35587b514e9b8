// Running another program and waiting for it (tests, the console's host control), optionally
// killing it when it runs too long (crash tests end a child at a chosen moment).
#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;
    int exit_code = 0;    // -1 after a fatal fault (255 as Linux reports it is given as -1)
    std::string out;      // standard output, bytes as written
    std::string err;      // standard error
    bool killed = false;  // ended by run_process because it outlived `kill_after`
};

// argv[0] is the program's path; GBK texts. `input` is fed to standard input, then closed.
// `env` entries are added to (or replace) the caller's environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::string& working_directory = {},
                          const std::map<std::string, std::string>& env = {});

// As above, but a child still running `kill_after` after its start is killed the way a crash
// ends a program (SIGKILL on Linux, TerminateProcess on Windows: no exit routine runs, nothing
// buffered is flushed). `killed` then tells so and exit_code is 137 (128 + SIGKILL, given as
// the exit code on Windows as well); what the child wrote before it died is returned. A child
// that ends by itself in time is reported as usual. A negative time counts as zero. On Windows
// such a child runs without a console (its standard handles are the pipes all the same).
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& working_directory,
                          const std::map<std::string, std::string>& env,
                          std::chrono::milliseconds kill_after);

// Puts standard input, output and error in binary mode (no CRLF translation on Windows).
void use_binary_stdio();

}  // namespace platform
