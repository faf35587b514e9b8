// Helper program for the platform tests: run by run_process() with a mode as first argument.
//   echo [code]      copies standard input to standard output, writes "err:" and the byte count
//                    to standard error, exits with `code` (default 0)
//   args ...         writes every further argument as "[arg]\n" (GBK)
//   cwd              writes the current directory
//   mark FILE ...    writes the current directory and every further argument, a line each,
//                    into FILE (relative to the current directory)
//   env NAME         writes the variable's value, or "<unset>"
//   exit code        exits at once without reading standard input
//   terminate code   ends itself through platform::terminate_process (no exit routines)
//   signal           kills itself with SIGKILL (Linux)
//   fatal-*          raises a fatal fault in various ways (see below)
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/fatal.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace {

std::string argument(const char* arg) {
#ifdef _WIN32
    return arg;  // the ANSI command line is GBK under code page 936
#else
    return platform::utf8_to_gbk(arg);
#endif
}

void write(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// In the fault modes, exit routines announce themselves (they must not run there).
bool announce_exit_routines = false;

struct SaysGoodbye {
    ~SaysGoodbye() {
        if (announce_exit_routines) {
            std::fputs("static destructor ran\n", stdout);
        }
    }
};
SaysGoodbye goodbye;

void note_exit_routines() {
    std::atexit([] { std::fputs("atexit ran\n", stdout); });
}

int print_and_decline(int code, const std::string& message) {
    write("handler " + std::to_string(code) + " " + message + "\n");
    return 0;
}

int print_and_accept(int code, const std::string& message) {
    write("handler " + std::to_string(code) + " " + message + "\n");
    return 1;
}

int raise_again(int code, const std::string&) {
    write("handler " + std::to_string(code) + "\n");
    platform::raise_fatal(code + 1, "inner");
}

int raise_from_other_thread(int, const std::string&) {
    write("handler waits\n");
    [[maybe_unused]] auto worker = platform::Worker::start(
        [](const platform::StopToken&) { platform::raise_fatal(9, "from another thread"); });
    // The second fault ends the process while this handler still runs.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::use_binary_stdio();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "echo") {
        std::string input;
        char buffer[65536];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            input.append(buffer, n);
        }
        write(input);
        std::fputs(("err:" + std::to_string(input.size())).c_str(), stderr);
        return argc > 2 ? std::atoi(argv[2]) : 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            write("[" + argument(argv[i]) + "]\n");
        }
        return 0;
    }
    if (mode == "cwd") {
        write(platform::current_directory());
        return 0;
    }
    if (mode == "mark" && argc > 2) {
        std::string text = platform::current_directory() + "\n";
        for (int i = 3; i < argc; ++i) {
            text += argument(argv[i]) + "\n";
        }
        return platform::write_file_atomic(argument(argv[2]), text) ? 0 : 1;
    }
    if (mode == "env" && argc > 2) {
        write(platform::get_env(argument(argv[2])).value_or("<unset>"));
        return 0;
    }
    if (mode == "exit" && argc > 2) {
        std::fflush(stdout);
        std::_Exit(std::atoi(argv[2]));
    }
    if (mode == "terminate" && argc > 2) {
        // Ends itself the console's way: no exit routine may run.
        announce_exit_routines = true;
        note_exit_routines();
        write("ending\n");
        std::fflush(stdout);
        platform::terminate_process(0, std::atoi(argv[2]));
        write("still running\n");
        return 99;
    }
#ifndef _WIN32
    if (mode == "signal") {
        std::raise(SIGKILL);
    }
#endif
    if (mode.rfind("fatal", 0) == 0) {
        // Buffered output written before the fault must come out; exit routines must not run.
        announce_exit_routines = true;
        note_exit_routines();
        write("before\n");
        if (mode == "fatal-declined") {
            platform::set_fatal_handler(print_and_decline);
        } else if (mode == "fatal-accepted") {
            platform::set_fatal_handler(print_and_accept);
        } else if (mode == "fatal-nested") {
            platform::set_fatal_handler(raise_again);
        } else if (mode == "fatal-other-thread") {
            platform::set_fatal_handler(raise_from_other_thread);
        }
        platform::raise_fatal(42, "boom \xCF\xFB\xCF\xA2");  // "boom 消息"
    }
    std::fputs("unknown mode\n", stderr);
    return 2;
}
