// The programs' command line: values and switches in any order, help, and the first error.
#include "common/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Everything one parse leaves behind: the return value, the bound option values with their start
// values (run_dir starts as "run" so an untouched default can be seen), the help flag, and every
// complaint the error callback received.
struct Parsed {
    bool ok = false;
    std::string run_dir = "run";
    std::string clock;
    bool json = false;
    bool help = false;
    std::vector<std::string> complaints;
};

Parsed parse(std::vector<const char*> arguments) {
    // The parser gets its arguments as a program gets them, so a program name goes first and the
    // listed arguments start at index 1.
    arguments.insert(arguments.begin(), "program");
    Parsed p;
    // Two value options and one switch are bound to p's fields, and the callback collects each
    // complaint so a test can check that exactly one was reported.
    p.ok = command_line::parse(
        static_cast<int>(arguments.size()), arguments.data(),
        {command_line::value_option("--run-dir", p.run_dir),
         command_line::value_option("--clock", p.clock),
         command_line::switch_option("--json", p.json)},
        p.help, [&p](const std::string& message) { p.complaints.push_back(message); });
    return p;
}

TEST(CommandLine, ReadsValuesSwitchesAndHelp) {
    const Parsed none = parse({});
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.run_dir, "run");  // a default stays
    EXPECT_FALSE(none.json);

    // Options come in mixed order with --run-dir given twice and -h at the end: every one is read,
    // the later --run-dir wins, and -h sets help just as --help does.
    const Parsed all = parse(
        {"--json", "--clock", "2017-03-06 10:00:00", "--run-dir", "a b", "--run-dir", "c", "-h"});
    EXPECT_TRUE(all.ok);
    EXPECT_TRUE(all.json);
    EXPECT_EQ(all.clock, "2017-03-06 10:00:00");
    EXPECT_EQ(all.run_dir, "c");  // the last value holds
    EXPECT_TRUE(all.help);
    EXPECT_TRUE(all.complaints.empty());

    EXPECT_TRUE(parse({"--help"}).help);
    // A value that looks like an option is still the value.
    EXPECT_EQ(parse({"--run-dir", "--json"}).run_dir, "--json");
}

TEST(CommandLine, StopsAtTheFirstError) {
    // A bare word after a switch is not a value ("run" is refused), a value option as the last
    // argument lacks its value even after an earlier good use, and option names are matched
    // case-sensitively (--JSON is unknown).
    const struct {
        std::vector<const char*> arguments;
        const char* complaint;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--json", "run"}, "unknown option run"},
        {{"--run-dir"}, "--run-dir needs a value"},
        {{"--clock", "x", "--clock"}, "--clock needs a value"},
        {{"--JSON"}, "unknown option --JSON"},
        {{"--bogus", "--other"}, "unknown option --bogus"},
    };
    // Each case must fail with exactly one complaint, so after the first error nothing more is
    // reported: the {--bogus, --other} case names only --bogus.
    for (const auto& c : cases) {
        const Parsed p = parse(c.arguments);
        EXPECT_FALSE(p.ok) << c.complaint;
        EXPECT_EQ(p.complaints, std::vector<std::string>{c.complaint});
    }
}

}  // namespace
