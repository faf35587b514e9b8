// What both HTTP stacks check in a response themselves, so that they judge it alike.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/http.h"

namespace platform::detail {

// What the final response's header block says about its body, before the body is read.
struct BodyPlan {
    HttpError error = HttpError::none;  // receive: unusable response; read: too large
    int status = 0;
    bool expects_body = true;  // false for HEAD, 1xx, 204 and 304
    std::int64_t total = -1;   // the announced length; -1 none (or chunked framing)
};
BodyPlan plan_body(std::string_view headers, std::string_view method, std::uint64_t limit);

// The body that arrived against the plan: a read failure when it is short of (or beyond) the
// announced length.
HttpError check_body(const BodyPlan& plan, std::uint64_t received);

// "HTTP/<digit>.<digit> <three digits>", then the end of the line or a blank and the reason.
bool valid_status_line(std::string_view headers);

}  // namespace platform::detail
