// web_request: one HTTP or HTTPS request (platform/http.h) with the program's default request
// headers, cookie handling and status texts; the body comes back as GBK text, converted from
// the character set that a <meta ... charset=...> tag in its first 1,024 bytes names.
//
// Optional outputs are pointers: null means "not passed" (for `cookies` this also decides
// whether the response's cookies are merged into it and whether the HTTP stack may keep cookies
// across this request's redirects). Outputs of steps the request did not reach keep what the
// caller passed. Failures are never raised: `status` gets one of the texts
// "700 当前系统不支持WinHttp服务!" .. "713 读取数据失败!" (706 is not used) and the result is "".
// A body cut short keeps "713 读取数据失败!" as its status (with the headers, cookies and the
// bytes read so far in their outputs) and gives "" as its result, so it never passes for a
// whole page; so does a body past `body_limit` (no byte of it is kept). An answer whose status
// line or announced length cannot be read is no answer: "712 服务器未响应!". The time-out bounds
// each wait and the whole exchange. Every text is GBK; the request body is sent as its bytes
// unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace helpers {

// The largest page body web_request reads.
inline constexpr std::uint64_t kPageBodyLimit = std::uint64_t{1} << 20;

struct WebRequest {
    std::string address;                      // http:// or https:// URL
    int method = 0;                           // 0 GET, 1 POST, 2 HEAD, 3 PUT; any other number GET
    std::string data;                         // request body
    std::string* cookies = nullptr;           // in/out: sent as "Cookie: "; merged afterwards
    std::string* response_cookies = nullptr;  // out: the response's cookies, joined by "; "
    std::string extra_headers;                // header lines separated by CRLF
    std::string* response_headers = nullptr;  // out: the raw header block
    bool no_redirect = false;
    std::string user;  // basic authentication when user and password are both set
    std::string password;
    std::string proxy;  // "host:port"; empty: direct
    std::string proxy_user;
    std::string proxy_password;
    int timeout = 0;  // seconds for every wait and for the whole exchange; below 1: 30
    std::string* redirect_location = nullptr;   // out: the "Location: " header's value
    std::string* status = nullptr;              // out: "200 OK" or a failure text
    std::string* body_bytes = nullptr;          // out: the body as received
    std::uint64_t body_limit = kPageBodyLimit;  // a test may lower it
};

std::string web_request(const WebRequest& request);

// The header text the request sends: `extra` (with a CRLF added) followed by each default line
// whose name the text does not hold yet, and "Cookie: " + cookies when `cookies` is not empty.
std::string request_header_text(std::string_view extra, std::string_view cookies);

// Old cookies whose name the new ones do not hold are kept after the new ones; cookies whose
// value is "deleted" are dropped; blanks are removed, duplicates kept once; joined by "; ".
// The result is also stored in `old_cookies`.
std::string merge_cookies(std::string& old_cookies, std::string_view new_cookies);
// The text before the first "=", trimmed (the whole cookie trimmed when it has no "=").
std::string cookie_name(std::string_view cookie);
bool has_cookie_named(const std::vector<std::string>& cookies, std::string_view name);
// The pieces of `text` at `separator`, each kept at its first occurrence, joined again.
std::string remove_duplicates(std::string_view text, std::string_view separator);
// 1-based position of the first element equal to `text`, or -1.
int find_in_list(const std::vector<std::string>& list, std::string_view text);

}  // namespace helpers
