// Running another program and waiting for it (tests), optionally killing it when it runs too
// long (crash tests end a child at a chosen moment); starting one without waiting and ending a
// process (the console's host control and self-restart).
#pragma once
#include <chrono>
#include <cstdint>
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

// Starts a program and returns at once: no wait, no handle kept, no pipes (the child gets the
// caller's environment; on Linux it is nobody's child to reap). `path` is the program's path
// (GBK); a ".bat" or ".cmd" file runs through the command interpreter on Windows; on Linux one
// made only of the restart script's commands ("echo off", "ping 127.0.0.1 -n N >nul",
// "start "" "PROGRAM"", "del FILE") runs as the equivalent shell script, any other is refused.
// `args` are passed one by one. `working_directory` "" keeps the caller's. `hidden`: the program's
// window is not shown (Windows: SW_HIDE and no console window; nothing on Linux). True when the
// program was started.
bool start_program(const std::string& path, const std::vector<std::string>& args = {},
                   const std::string& working_directory = {}, bool hidden = false);

std::uint32_t current_process_id();
// Ends process `pid` (0: this one) at once, without exit routines (TerminateProcess; on Linux
// _exit for this process, SIGKILL for another, which the OS reports as a kill, not as
// `exit_code`). Buffered standard output is not flushed. False when it could not; ending this
// process does not return.
bool terminate_process(std::uint32_t pid, int exit_code);

// The short (8.3) form of an existing path (GetShortPathNameW); "" when the system gives none
// (always on Linux).
std::string short_path(const std::string& path);

}  // namespace platform
