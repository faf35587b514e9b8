#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "tests/platform/child_program.h"
#include "tests/platform/temp_folder.h"

namespace {

using platform_test::child_program;

TEST(Process, FeedsInputAndCollectsBothOutputs) {
    // Larger than any pipe buffer, in both directions at once.
    std::string input;
    for (int i = 0; input.size() < (1u << 20); ++i) {
        input += "line " + std::to_string(i) + " \xD6\xD0\r\n";
    }
    const auto result = platform::run_process({child_program(), "echo"}, input);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out == input);  // bytes as written, no line-end translation
    EXPECT_EQ(result.err, "err:" + std::to_string(input.size()));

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
        const auto result = platform::run_process({child_program(), "echo", c.code}, "x");
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exit_code, c.expected);
    }
}

TEST(Process, ChildThatIgnoresItsInputDoesNotStopTheCaller) {
    const std::string input(4u << 20, 'z');
    const auto result = platform::run_process({child_program(), "exit", "5"}, input);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 5);
}

#ifndef _WIN32
TEST(Process, SignalGivesOneHundredTwentyEightPlusItsNumber) {
    const auto result = platform::run_process({child_program(), "signal"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, 128 + 9);
}
#endif

TEST(Process, ArgumentsArriveUnchanged) {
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
    const auto result = platform::run_process(argv);
    ASSERT_TRUE(result.started);
    std::string expected;
    for (const auto& arg : args) {
        expected += "[" + arg + "]\n";
    }
    EXPECT_EQ(result.out, expected);
}

TEST(Process, WorkingDirectoryAndEnvironment) {
    const platform_test::TempFolder folder;
    const auto in_folder = platform::run_process({child_program(), "cwd"}, {}, folder.path());
    ASSERT_TRUE(in_folder.started);
    EXPECT_TRUE(platform::path_exists(in_folder.out));
    ASSERT_TRUE(platform::write_file_atomic(folder / "marker", ""));
    EXPECT_TRUE(platform::path_exists(in_folder.out + "\\marker"));

    platform::set_env("PLATFORM_TEST_INHERITED", "yes");
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_INHERITED"}).out,
              "yes");
    const std::string value = "\xD6\xB5 1";  // 值 1
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_INHERITED"}, {}, {},
                                    {{"PLATFORM_TEST_INHERITED", value}})
                  .out,
              value);
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_ADDED"}, {}, {},
                                    {{"PLATFORM_TEST_ADDED", "new"}})
                  .out,
              "new");
    platform::unset_env("PLATFORM_TEST_INHERITED");
    EXPECT_EQ(platform::run_process({child_program(), "env", "PLATFORM_TEST_INHERITED"}).out,
              "<unset>");
}

TEST(Process, MissingProgramDoesNotStart) {
    const platform_test::TempFolder folder;
    EXPECT_FALSE(platform::run_process({folder / "no_such_program"}).started);
    EXPECT_FALSE(platform::run_process({"platform_no_such_program_anywhere"}).started);
    EXPECT_FALSE(platform::run_process({}).started);
    EXPECT_FALSE(platform::run_process({child_program(), "cwd"}, {}, folder / "missing").started);
}

}  // namespace
