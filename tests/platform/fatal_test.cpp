/*
 * Tests fatal-error reporting. error_box_text builds the box text. The other tests run the helper
 * child program in named modes, with and without a handler, and check what each fatal error leaves
 * on its standard output and standard error and what exit code it gives. CARDBOT_ERROR_BOX=stderr
 * is passed to every child so the box text goes to standard error and no window waits for a click.
 */
#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "tests/platform/child_program.h"

namespace {

// A zero code leaves out the code line and an empty message leaves out the message line; the
// heading and its blank line appear in all four cases, even with both parts empty.
TEST(Fatal, ErrorBoxTextLeavesOutEmptyParts) {
    const struct {
        int code;
        std::string message;
        std::string expected;
    } cases[] = {
        {0, "", "运行时出错!\r\n\r\n"},
        {5, "", "运行时出错!\r\n\r\n错误代码：5\r\n\r\n"},
        {0, "disk full", "运行时出错!\r\n\r\n错误信息：disk full\r\n"},
        {-3, "x", "运行时出错!\r\n\r\n错误代码：-3\r\n\r\n错误信息：x\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(platform::error_box_text(c.code, c.message), c.expected);
    }
}

// The box as it reaches standard error: UTF-8, caption line first, line ends as LF.
std::string box_on_stderr(int code, const std::string& message) {
    std::string text = "错误\n" + platform::error_box_text(code, message);
    std::string lf;
    // Drops a '\r' only when a '\n' follows it, so CRLF becomes LF and a lone '\r' survives.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            lf.push_back(text[i]);
        }
    }
    // The box text is treated as GBK and converted, because the child's standard error carries it
    // as UTF-8.
    return platform::gbk_to_utf8(lf);
}

platform::ProcessResult run_child(const std::string& mode) {
    return platform::run_process({platform_test::child_program(), mode}, {}, {},
                                 {{"CARDBOT_ERROR_BOX", "stderr"}});
}

const std::string kMessage = "boom 消息";

TEST(Fatal, WithoutHandlerShowsTheBoxAndEndsAtOnce) {
    const auto result = run_child("fatal");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exit_code, -1);
    // Buffered output is flushed; no atexit handler and no static destructor runs.
    EXPECT_EQ(result.out, "before\n");
    EXPECT_EQ(result.err, box_on_stderr(42, kMessage));
}

TEST(Fatal, HandlerDecidesWhetherTheBoxIsShown) {
    const struct {
        const char* mode;
        bool box;
    } cases[] = {{"fatal-declined", true}, {"fatal-accepted", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto result = run_child(c.mode);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exit_code, -1);
        // The handler prints its code and message before it decides. "fatal-declined" still gets
        // the box, while "fatal-accepted" leaves standard error empty.
        EXPECT_EQ(result.out, "before\nhandler 42 " + kMessage + "\n");
        EXPECT_EQ(result.err, c.box ? box_on_stderr(42, kMessage) : "");
    }
}

TEST(Fatal, FaultDuringTheReportGoesStraightToTheBox) {
    const auto nested = run_child("fatal-nested");
    ASSERT_TRUE(nested.started);
    EXPECT_EQ(nested.exit_code, -1);
    // The box shows the second fault (43, "inner"), which was raised while the handler was
    // reporting the first.
    EXPECT_EQ(nested.out, "before\nhandler 42\n");
    EXPECT_EQ(nested.err, box_on_stderr(43, "inner"));

    const auto other_thread = run_child("fatal-other-thread");
    ASSERT_TRUE(other_thread.started);
    EXPECT_EQ(other_thread.exit_code, -1);
    EXPECT_EQ(other_thread.out, "before\nhandler waits\n");
    EXPECT_EQ(other_thread.err, box_on_stderr(9, "from another thread"));
}

#if GTEST_HAS_DEATH_TEST
TEST(FatalDeathTest, RaiseFatalEndsTheProcessWithMinusOne) {
    // The threadsafe style re-executes the test binary for the child instead of forking this
    // process as it stands.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform::set_env("CARDBOT_ERROR_BOX", "stderr");  // no message box waits in the child
#ifdef _WIN32
    const int expected = -1;
#else
    // A POSIX exit status keeps only its low 8 bits, so -1 arrives as 255.
    const int expected = 255;
#endif
    EXPECT_EXIT(platform::raise_fatal(3, "death-test-marker"), ::testing::ExitedWithCode(expected),
                "death-test-marker");
    EXPECT_EXIT(platform::terminate_process(-1), ::testing::ExitedWithCode(expected), "");
}
#endif

}  // namespace
