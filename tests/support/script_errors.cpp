/*
 * Reads each non-empty line of a run's standard output as JSON, keeps only objects whose "ui"
 * member is "error", and matches them by equality against the expected ui lines, using each match
 * up so that a repeated line needs a repeated expectation. Standard-error lines are matched
 * against the expected texts, first as whole lines and then by containment. Every unmatched line
 * on either side is reported with ADD_FAILURE, so the check records failures and lets the test go
 * on.
 */
#include "tests/support/script_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

namespace test_support {
namespace {

using nlohmann::ordered_json;

// Splits at '\n' and drops a trailing '\r' and all empty lines, so "a\r\n\r\nb" gives {"a", "b"}.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

std::string shown(const ordered_json& line) {
    // The replace handler keeps dump from throwing when a reported line holds invalid UTF-8.
    return line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

ordered_json ui_error(const std::string& event, const std::string& reason) {
    return {{"ui", "error"}, {"event", event}, {"reason", reason}};
}

void check_error_lines(const std::string& out, const std::string& err,
                       const ExpectedErrors& expected) {
    std::vector<ordered_json> ui_left = expected.ui;
    for (const std::string& text : split_lines(out)) {
        // With exceptions off, a line that is not JSON comes back discarded instead of throwing,
        // and is skipped.
        const ordered_json line = ordered_json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object() || line.value("ui", "") != "error") {
            continue;
        }
        const auto found = std::find(ui_left.begin(), ui_left.end(), line);
        if (found != ui_left.end()) {
            ui_left.erase(found);
            continue;
        }
        ADD_FAILURE() << "unexpected error line: " << shown(line);
    }
    for (const ordered_json& line : ui_left) {
        ADD_FAILURE() << "expected error line missing: " << shown(line);
    }

    std::vector<std::string> err_left = expected.err;
    for (const std::string& line : split_lines(err)) {
        // The whole line first, then the first text the line holds.
        auto found = std::find(err_left.begin(), err_left.end(), line);
        if (found == err_left.end()) {
            // When no expected text equals the whole line, the first one the line contains is used
            // up.
            found = std::find_if(err_left.begin(), err_left.end(), [&](const std::string& t) {
                return line.find(t) != std::string::npos;
            });
        }
        if (found != err_left.end()) {
            err_left.erase(found);
            continue;
        }
        ADD_FAILURE() << "unexpected error output: " << line;
    }
    for (const std::string& text : err_left) {
        ADD_FAILURE() << "expected error output missing: " << text << "\nstandard error:\n" << err;
    }
}

}  // namespace test_support
