/*
 * Runs child processes and checks what comes back to the caller. Most tests start a helper program
 * through `run_process`, feed it input, and check the collected stdout, stderr, exit code and
 * `killed` flag. The kill tests instead start this same test binary as a long sleeper, chosen
 * through an environment variable that is read before any test runs. Further tests cover
 * `start_program` and restart scripts, which do not wait; they are seen through marker files the
 * child writes. The last tests cover `terminate_process`-style endings and `short_path`.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "tests/platform/child_program.h"
#include "tests/support/temp_folder.h"

namespace {

using platform_test::child_program;

// This test program doubles as a child that runs until it is killed: started with the variable
// below set, it writes "started", waits a minute, writes "finished" and ends, before any test
// runs.
constexpr const char* kSleeperVariable = "PLATFORM_TEST_SLEEPER";

// Runs during static initialisation, before main and before gtest starts. A copy of this binary
// started with the variable set therefore never reaches the tests. `std::_Exit` ends it without
// running static destructors or atexit handlers. Each line is flushed at once so the parent can
// read "started" before the kill.
const bool sleeper_checked = [] {
    if (std::getenv(kSleeperVariable) != nullptr) {
        platform::use_binary_stdio();
        std::fputs("started\n", stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
        std::fputs("finished\n", stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }
    return true;
}();

// On every system the path is joined with '\', the separator form the platform functions take in
// these tests.
std::string this_program() {
#ifdef _WIN32
    return platform::executable_directory() + "\\platform_tests.exe";
#else
    return platform::executable_directory() + "\\platform_tests";
#endif
}

// Empty working directory, and only the sleeper variable added to the inherited environment.
platform::ProcessResult run_sleeper(const std::string& input,
                                    std::chrono::milliseconds kill_after) {
    return platform::run_process({this_program()}, input, {}, {{kSleeperVariable, "1"}},
                                 kill_after);
}

TEST(Process, FeedsInputAndCollectsBothOutputs) {
    // Larger than any pipe buffer, in both directions at once.
    std::string input;
    // Builds at least 1 MiB (1u << 20 bytes) of numbered lines. The CRLF endings show that no
    // line-end translation happens, and the raw non-ASCII bytes show that bytes pass unchanged.
    for (int i = 0; input.size() < (1u << 20); ++i) {
        input += "line " + std::to_string(i) + " \xD6\xD0\r\n";
    }
    // The echo child writes its input back to stdout and reports the byte count on stderr. If
    // run_process fed stdin without draining both pipes at the same time, both sides would block
    // on full buffers.
    const auto result = platform::run_process({child_program(), "echo"}, input);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out == input);  // bytes as written, no line-end translation
    EXPECT_EQ(result.err, "err:" + std::to_string(input.size()));

    // With no input the child sees an immediate end of stdin, so it writes nothing to stdout and
    // reports 0 bytes.
    const auto empty = platform::run_process({child_program(), "echo"});
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "err:0");
}

TEST(Process, ReportsExitCodes) {
    const struct {
        const char* code;
        int expected;
    } cases[] = {
        {"0", 0},
        {"3", 3},
        {"-1", -1},
#ifndef _WIN32
        {"255", -1},  // Linux keeps 8 bits: 255 is how a fatal exit with -1 arrives
#else
        {"255", 255},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The extra argument is the code the echo child exits with after echoing "x".
        const auto result = platform::run_process({child_program(), "echo", c.code}, "x");
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exit_code, c.expected);
    }
}

TEST(Process, ChildThatIgnoresItsInputDoesNotStopTheCaller) {
    // The 4 MiB of input (4u << 20) is far more than a pipe holds. The child exits with 5 without
    // reading it, so writing must give up on the closed pipe and still report the exit code.
    const std::string input(4u << 20, 'z');
    const auto result = platform::run_process({child_program(), "exit", "5"}, input);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 5);
}

#ifndef _WIN32
// The child ends through signal 9, and the result is reported shell-style as 128 + 9 = 137.
TEST(Process, SignalGivesOneHundredTwentyEightPlusItsNumber) {
    const auto result = platform::run_process({child_program(), "signal"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 128 + 9);
}
#endif

TEST(ProcessKill, EndsAChildThatOutlivesItsTime) {
    // Long enough for a child to start also under Wine; the child itself would run a minute.
    const auto result = run_sleeper({}, std::chrono::milliseconds(2000));
    ASSERT_TRUE(result.started);
    // A killed child reports 137 on every platform, the same value a signal-9 ending gives.
    EXPECT_TRUE(result.killed);
    EXPECT_EQ(result.exit_code, 137);
    EXPECT_EQ(result.out, "started\n");  // written before the kill; nothing after it
}

TEST(ProcessKill, ChildThatDoesNotReadItsInputIsKilledAllTheSame) {
    // The input fills the pipe: writing it must not keep the kill from happening.
    const std::string input(4u << 20, 'z');
    // A limit of 0 or a negative limit still counts as a limit that has already run out, so the
    // child is killed rather than waited for without end.
    for (const auto kill_after : {std::chrono::milliseconds(0), std::chrono::milliseconds(-5),
                                  std::chrono::milliseconds(300)}) {
        SCOPED_TRACE(kill_after.count());
        const auto result = run_sleeper(input, kill_after);
        ASSERT_TRUE(result.started);
        EXPECT_TRUE(result.killed);
        EXPECT_EQ(result.exit_code, 137);
        // The sleeper writes "finished" only after its minute, so its absence shows the kill ended
        // it early.
        EXPECT_EQ(result.out.find("finished"), std::string::npos);
    }
}

TEST(ProcessKill, ChildThatEndsInTimeIsReportedAsUsual) {
    std::string input;
    for (int i = 0; input.size() < (1u << 20); ++i) {
        input += "line " + std::to_string(i) + "\r\n";
    }
    // A two-minute limit that is never reached must leave the normal results unchanged: echoed
    // bytes, the exit code 3 and the stderr count.
    const auto echoed = platform::run_process({child_program(), "echo", "3"}, input, {}, {},
                                              std::chrono::minutes(2));
    ASSERT_TRUE(echoed.started);
    EXPECT_FALSE(echoed.killed);
    EXPECT_EQ(echoed.exit_code, 3);
    EXPECT_TRUE(echoed.out == input);
    EXPECT_EQ(echoed.err, "err:" + std::to_string(input.size()));

    const auto ignoring =
        platform::run_process({child_program(), "exit", "5"}, std::string(4u << 20, 'z'), {}, {},
                              std::chrono::minutes(2));
    ASSERT_TRUE(ignoring.started);
    EXPECT_FALSE(ignoring.killed);
    EXPECT_EQ(ignoring.exit_code, 5);

    const test_support::TempFolder folder;
    // A limit does not change how a program that cannot start is reported.
    EXPECT_FALSE(platform::run_process({folder / "no_such_program"}, {}, {}, {},
                                       std::chrono::milliseconds(100))
                     .started);
}

TEST(Process, ArgumentsArriveUnchanged) {
    // These cover the cases that command-line quoting has to keep. They include an empty argument,
    // embedded quotes and tabs, backslashes before a quote and at the end, and a multi-byte string
    // whose last byte is '\'.
    const std::vector<std::string> args = {
        "plain",
        "with space",
        "",
        "quote\"inside",
        "trailing\\",
        "two\\\\\"q",
        "tab\there",
        "\xD6\xD0\xCE\xC4\xB2\xCE\xCA\xFD",  // 中文参数
        "\x81\x5C",                          // 乗, whose trail byte is '\'
        "\x81\x5C x",
    };
    std::vector<std::string> argv = {child_program(), "args"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The args child prints each argument inside brackets on its own line, so an empty argument
    // shows as "[]" and changed whitespace would be visible.
    const auto result = platform::run_process(argv);
    ASSERT_TRUE(result.started);
    std::string expected;
    for (const auto& arg : args) {
        expected += "[" + arg + "]\n";
    }
    EXPECT_EQ(result.out, expected);
}

TEST(Process, WorkingDirectoryAndEnvironment) {
    const test_support::TempFolder folder;
    const auto in_folder = platform::run_process({child_program(), "cwd"}, {}, folder.path());
    ASSERT_TRUE(in_folder.started);
    // The cwd child prints its working directory.
    EXPECT_TRUE(platform::path_exists(in_folder.out));
    ASSERT_TRUE(platform::write_file_atomic(folder / "marker", ""));
    // A marker created through the test's own path is found through the child's printed path. This
    // proves the child ran in that very folder.
    EXPECT_TRUE(platform::path_exists(in_folder.out + "\\marker"));

    platform::set_env("PLATFORM_TEST_INHERITED", "yes");
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_INHERITED"}).out,
              "yes");
    const std::string value = "\xD6\xB5 1";  // 值 1
    // A value given to run_process replaces the inherited one, and the non-ASCII bytes must arrive
    // unchanged.
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_INHERITED"}, {}, {},
                                    {{"PLATFORM_TEST_INHERITED", value}})
                  .out,
              value);
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_ADDED"}, {}, {},
                                    {{"PLATFORM_TEST_ADDED", "new"}})
                  .out,
              "new");
    platform::unset_env("PLATFORM_TEST_INHERITED");
    // The env child prints "<unset>" when the variable is absent, so this checks that unset_env
    // reaches children too.
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_INHERITED"}).out,
              "<unset>");
}

TEST(Process, MissingProgramDoesNotStart) {
    const test_support::TempFolder folder;
    // Failures checked here are an absolute path that does not exist, a bare name not found
    // anywhere, an empty argument list, and a working directory that does not exist.
    EXPECT_FALSE(platform::run_process({folder / "no_such_program"}).started);
    EXPECT_FALSE(platform::run_process({"platform_no_such_program_anywhere"}).started);
    EXPECT_FALSE(platform::run_process({}).started);
    EXPECT_FALSE(platform::run_process({child_program(), "cwd"}, {}, folder / "missing").started);
}

// Waits (bounded) until a file appears; its bytes then, "" when it never did.
std::string wait_for_file(const std::string& path) {
    // 500 tries 20 ms apart bound the wait to about 10 seconds.
    for (int i = 0; i < 500; ++i) {
        std::string bytes;
        if (platform::read_file(path, bytes)) {
            return bytes;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

TEST(StartProgram, StartsWithoutWaitingInTheWorkingFolderWithItsArguments) {
    const test_support::TempFolder folder("start_program");
    const std::string gbk = "\xD6\xB5 1";  // 值 1
    // Each pass uses its own marker file, so the second pass cannot read the file the first pass
    // left.
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        const std::string mark = hidden ? "hidden.txt" : "shown.txt";
        ASSERT_TRUE(platform::start_program(child_program(), {"mark", mark, "a b", gbk},
                                            folder.path(), hidden));
        const std::string text = wait_for_file(folder / mark);
        ASSERT_FALSE(text.empty());
        // The mark child writes its working directory on the first line, then each remaining
        // argument on a line of its own.
        const std::size_t line = text.find('\n');
        EXPECT_TRUE(platform::path_exists(text.substr(0, line) + "\\" + mark));
        // "a b" stays one argument, and the non-ASCII bytes arrive as given.
        EXPECT_EQ(text.substr(line + 1), "a b\n" + gbk + "\n");
    }
    EXPECT_FALSE(platform::start_program(folder / "missing.exe"));
    EXPECT_FALSE(platform::start_program(""));
}

// The console's restart script: a pause, the program started in the script's folder, the
// script deleted (through cmd.exe on Windows, as a shell script on Linux).
TEST(StartProgram, RunsTheRestartScript) {
    // In a batch file "%%" stands for one "%", so the child must receive "100%".
    const test_support::TempFolder folder("start_batch");
    const std::string script = folder / "Restart.bat";
    ASSERT_TRUE(platform::write_file_atomic(
        script, "@echo off \r\n@ping 127.0.0.1 -n 1 >nul\r\nstart \"\" \"" + child_program() +
                    "\" mark started.txt 100%%\r\ndel Restart.bat"));
    ASSERT_TRUE(platform::start_program(script, {}, folder.path(), true));
    const std::string text = wait_for_file(folder / "started.txt");
    EXPECT_NE(text.find("\n100%\n"), std::string::npos) << text;
    // The script deletes itself after starting the child. This waits up to 250 × 20 ms = 5 seconds
    // for that.
    for (int i = 0; i < 250 && platform::path_exists(script); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(platform::path_exists(script));
#ifndef _WIN32
    // Natively only the restart script's commands are understood.
    ASSERT_TRUE(platform::write_file_atomic(folder / "other.bat", "echo hi> x.txt"));
    // Only the restart script's commands are understood outside Windows, so a script with any
    // other command is refused rather than run.
    EXPECT_FALSE(platform::start_program(folder / "other.bat", {}, folder.path(), true));
#endif
}

// The terminate child prints "ending", then ends the process with the given code. Code 0 checks
// that a zero code is passed on as well.
TEST(TerminateProcess, EndsThisProcessAtOnceWithTheCodeGiven) {
    for (const int code : {0, 7}) {
        const auto result =
            platform::run_process({child_program(), "terminate", std::to_string(code)});
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exit_code, code);
        EXPECT_EQ(result.out, "ending\n");  // no exit routine, nothing after the call
    }
}

// Long names get an existing short alias on Windows, and a missing file gives "". Elsewhere the
// result is always "".
TEST(ShortPath, GivesTheShortFormOnlyWhereTheSystemHasOne) {
    const test_support::TempFolder folder("short_path");
    const std::string file = folder / "a rather long file name.txt";
    ASSERT_TRUE(platform::write_file_atomic(file, "x"));
#ifdef _WIN32
    const std::string short_form = platform::short_path(file);
    EXPECT_FALSE(short_form.empty());
    EXPECT_TRUE(platform::path_exists(short_form));
    EXPECT_EQ(platform::short_path(folder / "missing.txt"), "");
#else
    EXPECT_EQ(platform::short_path(file), "");
#endif
    // Placed here only as a quick check that this process's id is nonzero.
    EXPECT_NE(platform::current_process_id(), 0u);
}

}  // namespace
