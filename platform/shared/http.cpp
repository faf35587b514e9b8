/*
 * Gives one thread a way to stop a request that another thread runs. The request arms an abort
 * callback; cancel sets the flag once and calls that callback; arming after a cancel aborts at
 * once; disarm drops the callback. The detail functions judge a raw header block:
 * valid_status_line checks the first line, plan_body decides from the headers whether a body
 * follows, its announced length and whether it exceeds the limit, and check_body compares the
 * bytes received against that plan.
 */
#include "platform/http.h"

#include <utility>

#include "platform/shared/http_checks.h"

namespace platform {

void HttpCancel::cancel() {
    std::lock_guard lock(mutex_);
    // A repeated cancel does nothing, so the abort callback runs once at most per arm.
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    if (abort_) {
        // The callback runs while mutex_ is held.
        abort_();
    }
}

bool HttpCancel::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void HttpCancel::arm(std::function<void()> abort) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        // A request armed after a cancel is aborted at once, and the callback is not kept.
        abort();
        return;
    }
    abort_ = std::move(abort);
}

void HttpCancel::disarm() {
    std::lock_guard lock(mutex_);
    abort_ = nullptr;
}

namespace detail {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Header names compare case-insensitively in ASCII only.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    // A trailing '\r' is trimmed too, since lines are split on '\n' alone.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Digits only, no sign, below 2^63.
bool read_length(std::string_view text, std::int64_t& value) {
    // For example "007" reads as 7, while "+5", "1 2" and "" fail.
    if (text.empty() || text.size() > 18) {
        return false;  // 18 digits keep far below the limit, and no real length is longer
    }
    std::int64_t result = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return false;
        }
        result = result * 10 + (c - '0');
    }
    value = result;
    return true;
}

}  // namespace

bool valid_status_line(std::string_view headers) {
    // Only the first line counts. "HTTP/1.1 200 OK\r" passes. "HTTP/2 200" fails because line[6]
    // is a blank, not '.'.
    const std::string_view line = headers.substr(0, headers.find('\n'));
    if (line.size() < 12 || line.substr(0, 5) != "HTTP/" || !is_digit(line[5]) || line[6] != '.' ||
        !is_digit(line[7]) || line[8] != ' ' || !is_digit(line[9]) || !is_digit(line[10]) ||
        !is_digit(line[11])) {
        return false;
    }
    const std::string_view rest = line.substr(12);
    return rest.empty() || rest == "\r" || rest.front() == ' ';
}

BodyPlan plan_body(std::string_view headers, std::string_view method, std::uint64_t limit) {
    BodyPlan plan;
    if (!valid_status_line(headers)) {
        plan.error = HttpError::receive;
        return plan;
    }
    plan.status = (headers[9] - '0') * 100 + (headers[10] - '0') * 10 + (headers[11] - '0');
    plan.expects_body =
        method != "HEAD" && plan.status >= 200 && plan.status != 204 && plan.status != 304;
    bool chunked = false;
    bool has_length = false;
    std::int64_t length = -1;
    bool length_ok = true;
    std::size_t pos = headers.find('\n');
    // Walks the lines after the status line. Lines without a colon, such as the blank line at the
    // end, are skipped.
    while (pos != std::string_view::npos && pos + 1 < headers.size()) {
        const std::size_t end = headers.find('\n', pos + 1);
        const std::string_view line = headers.substr(
            pos + 1, end == std::string_view::npos ? std::string_view::npos : end - pos - 1);
        pos = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (same_name(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding value is taken as chunked framing.
            chunked = true;
        } else if (same_name(name, "Content-Length")) {
            std::int64_t number = 0;
            // A repeated Content-Length with the same value is accepted. For example, 10 and 10
            // pass, while 10 then 12, or a non-number, make the response unusable, but only when a
            // body is expected and the framing is not chunked.
            if (!read_length(value, number) || (has_length && number != length)) {
                length_ok = false;
            }
            has_length = true;
            length = number;
        }
    }
    if (!plan.expects_body || chunked) {
        return plan;  // the length, if any, does not frame a body here
    }
    if (!length_ok) {
        plan.error = HttpError::receive;
        return plan;
    }
    // -1 means no announced length.
    plan.total = has_length ? length : -1;
    // A limit of 0 means no limit. Only an announced length is checked against it here.
    if (limit > 0 && plan.total >= 0 && static_cast<std::uint64_t>(plan.total) > limit) {
        plan.error = HttpError::read;
    }
    return plan;
}

HttpError check_body(const BodyPlan& plan, std::uint64_t received) {
    // For example, with total 100, receiving 99 or 101 bytes is a read error. No expected body, or
    // no announced length, always passes.
    if (plan.expects_body && plan.total >= 0 &&
        received != static_cast<std::uint64_t>(plan.total)) {
        return HttpError::read;
    }
    return HttpError::none;
}

}  // namespace detail

}  // namespace platform
