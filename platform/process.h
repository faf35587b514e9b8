// Running another program and waiting for it (tests, the console's host control).
#pragma once
#include <map>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;
    int exit_code = 0;  // -1 after a fatal fault (255 as Linux reports it is given as -1)
    std::string out;    // standard output, bytes as written
    std::string err;    // standard error
};

// argv[0] is the program's path; GBK texts. `input` is fed to standard input, then closed.
// `env` entries are added to (or replace) the caller's environment.
ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input = {},
                          const std::string& working_directory = {},
                          const std::map<std::string, std::string>& env = {});

// Puts standard input, output and error in binary mode (no CRLF translation on Windows).
void use_binary_stdio();

}  // namespace platform
