// The error lines of a scripted program run (morvex, shopdesk): a run fails the running test on
// every window-driver error line ({"ui":"error",...} on standard output) and every line of
// standard error that the test did not say it expects, with the line shown. A test that provokes
// errors on purpose names each line it expects; each expected line is used up by one line of the
// output, in any order, and an expected line that never came fails the test too.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace test_support {

// A window-driver error line as the driver writes it (texts UTF-8).
nlohmann::ordered_json ui_error(const std::string& event, const std::string& reason);

struct ExpectedErrors {
    // Whole {"ui":"error",...} lines, compared member for member.
    std::vector<nlohmann::ordered_json> ui = {};
    // Texts of standard error (UTF-8): each stands for one line of standard error that is that
    // text or holds it (a line equal to a text takes that one first).
    std::vector<std::string> err = {};
};

// Checks the output of one run (`out`: JSON lines; `err`: standard error) against `expected`.
// Lines of `out` that are not JSON are left to the caller.
void check_error_lines(const std::string& out, const std::string& err,
                       const ExpectedErrors& expected = {});

}  // namespace test_support
