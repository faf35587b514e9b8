/*
 * Builds one exchange for platform::http_exchange from a WebRequest and turns the answer into the
 * caller's outputs. The request headers are the caller's lines, then each default line they lack,
 * then a Cookie line, reduced to one line per name before sending. In the response's header block
 * every Set-Cookie name gets one spelling. That block then yields the status text, the redirect
 * location and the cookie list, which merge_cookies folds into the caller's cookie store. The body
 * is converted to GBK from the charset a meta tag names, or returned as received.
 */
#include "common/web_request.h"

#include <array>
#include <utility>

#include "common/gbk_text.h"
#include "common/regex_matcher.h"
#include "platform/codepage.h"
#include "platform/http.h"

namespace helpers {

namespace {

constexpr std::string_view kCrlf = "\r\n";

// A default request header. `name` is searched for in the caller's text, with ASCII case ignored
// when `ignore_case` is set. `line` is the whole CRLF-ended line appended when the name is absent.
struct DefaultHeader {
    std::string_view name;
    bool ignore_case;
    std::string_view line;
};

// Appended in this order. The Content-Type probe has no blank after the colon and is
// case-sensitive, so "Content-Type:text/plain" suppresses the default. "content-type: x" does not,
// and unique_header_lines then lets the later default line take the caller's line's place.
constexpr std::array<DefaultHeader, 6> kDefaultHeaders{{
    {"User-Agent: ", true,
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"},
    {"Accept: ", true, "Accept: text/html, application/xhtml+xml, */*\r\n"},
    {"Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312\r\n"},
    {"Accept-Language: ", true, "Accept-Language: zh-cn\r\n"},
    {"Content-Type:", false, "Content-Type: application/x-www-form-urlencoded\r\n"},
    {"Cache-Control: ", true, "Cache-Control: no-cache\r\n"},
}};

// Maps each stack error to its numbered status text; none gives "", and no error maps to 706.
std::string status_text(platform::HttpError error) {
    using platform::HttpError;
    switch (error) {
        case HttpError::none:
            return {};
        case HttpError::unsupported:
            return "700 当前系统不支持WinHttp服务!";
        case HttpError::bad_url:
            return "701 解析URL地址失败!";
        case HttpError::session:
            return "702 创建WinHttp会话失败!";
        case HttpError::connection:
            return "703 创建WinHttp连接失败!";
        case HttpError::request:
            return "704 创建WinHttp请求失败!";
        case HttpError::timeouts:
            return "705 设置超时时间失败!";
        case HttpError::credentials:
            return "707 设置代理凭证失败!";
        case HttpError::cookie_option:
            return "708 禁止自动设置Cookies失败!";
        case HttpError::redirect_option:
            return "709 重定向设置失败!";
        case HttpError::headers:
            return "710 设置协议头失败!";
        case HttpError::send:
            return "711 发送请求失败!";
        case HttpError::receive:
            return "712 服务器未响应!";
        case HttpError::read:
        case HttpError::cancelled:  // web_request streams nothing, so it never cancels
            return "713 读取数据失败!";
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank text gives "".
std::string trim_blanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Walks by gbk::char_length and drops only single-byte characters found in `bytes`, so a trail
// byte of a double-byte character is never dropped. For example, without("a b", " ") gives "ab".
std::string without(std::string_view text, std::string_view bytes) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = gbk::char_length(text, i);
        if (!(length == 1 && bytes.find(text[i]) != std::string_view::npos)) {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

// One line per header name, as the stack's add-or-replace gives it: a later line of a name
// already there replaces that line in place. False when a non-empty line has no name.
bool unique_header_lines(std::string_view text, std::string& out) {
    // A repeated name overwrites the earlier pair, which keeps its first-seen place: "A: 1", "B:
    // 2", "a: 3" give "a: 3", "B: 2".
    std::vector<std::pair<std::string, std::string>> lines;  // folded name, line
    for (const std::string& line : gbk::split(text, kCrlf)) {
        if (line.empty()) {
            continue;
        }
        const std::size_t colon = gbk::find(line, ":");
        // A line without ":" or with a blank name refuses the whole header text; web_request then
        // reports 710 without sending anything.
        if (colon == std::string::npos || trim_blanks(line.substr(0, colon)).empty()) {
            return false;
        }
        std::string name = gbk::to_lower_ascii(trim_blanks(line.substr(0, colon)));
        bool replaced = false;
        for (auto& [known, kept] : lines) {
            if (known == name) {
                kept = line;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            lines.emplace_back(std::move(name), line);
        }
    }
    // Every kept line ends with CRLF, the last one included.
    out.clear();
    for (const auto& [name, line] : lines) {
        out.append(line).append(kCrlf);
    }
    return true;
}

// Method numbers of WebRequest; 0 and any unlisted number give GET.
const char* method_verb(int method) {
    switch (method) {
        case 1:
            return "POST";
        case 2:
            return "HEAD";
        case 3:
            return "PUT";
        default:
            return "GET";
    }
}

// Code page of a charset name a page may give; 0 for one left as received (the GBK family)
// and for names without a converter.
unsigned charset_codepage(std::string_view charset) {
    struct Name {
        std::string_view name;
        unsigned codepage;
    };
    static constexpr std::array<Name, 12> kNames{{
        {"utf-8", 65001},
        {"utf8", 65001},
        {"gb18030", 54936},
        {"big5", 950},
        {"shift_jis", 932},
        {"shift-jis", 932},
        {"sjis", 932},
        {"euc-kr", 949},
        {"ks_c_5601-1987", 949},
        {"iso-8859-1", 28591},
        {"latin1", 28591},
        {"windows-1252", 1252},
    }};
    // Names are compared with ASCII case ignored, so "UTF-8" gives 65001; gbk, gb2312 and any
    // unlisted name give 0.
    for (const Name& entry : kNames) {
        if (gbk::equals_nocase(charset, entry.name)) {
            return entry.codepage;
        }
    }
    return 0;
}

// The charset is looked for in the first 1,024 bytes only, cut at a character boundary so the
// regex never sees half a double-byte character. With no meta charset, a code page of 0 or a
// failed conversion, the bytes come back unchanged.
std::string body_text(const std::string& bytes) {
    RegexMatcher meta;
    if (!meta.create("<meta.+?charset=[^\\w]?([-\\w]+)", gbk::cut_at_char_boundary(bytes, 1024)) ||
        meta.match_count() < 1) {
        return bytes;
    }
    // For <meta charset="utf-8">, the [^\w]? takes the quote and the captured name is utf-8.
    const std::string charset = meta.submatch_text(1, 1);
    const unsigned codepage = charset_codepage(charset);
    std::u16string text;
    if (codepage == 0 || !platform::codepage_to_utf16(codepage, bytes, text)) {
        return bytes;
    }
    // Converted back through UTF-16 into GBK, so the caller always gets GBK text.
    return platform::utf16_to_gbk(text);
}

}  // namespace

// The probe is a substring search over the whole text, so a caller's value that happens to contain
// a default name also suppresses that default line.
std::string request_header_text(std::string_view extra, std::string_view cookies) {
    std::string text(extra);
    // The CRLF keeps the first default line off the caller's last line; an empty extra gets none.
    if (!text.empty()) {
        text.append(kCrlf);
    }
    for (const DefaultHeader& header : kDefaultHeaders) {
        const bool present = header.ignore_case
                                 ? gbk::find_nocase(text, header.name) != std::string::npos
                                 : gbk::contains(text, header.name);
        if (!present) {
            text.append(header.line);
        }
    }
    if (!cookies.empty() && gbk::find_nocase(text, "Cookie: ") == std::string::npos) {
        // A line break in the cookies would start a header of its own.
        text.append("Cookie: ").append(without(cookies, "\r\n")).append(kCrlf);
    }
    return text;
}

std::string web_request(const WebRequest& request) {
    platform::HttpRequest exchange;
    exchange.method = method_verb(request.method);
    exchange.url = request.address;
    exchange.body = request.data;
    // The stack may keep cookies across redirects only when the caller passed a cookie store.
    exchange.stack_cookies = request.cookies != nullptr;
    exchange.follow_redirects = !request.no_redirect;
    exchange.user = request.user;
    exchange.password = request.password;
    exchange.proxy = request.proxy;
    exchange.proxy_user = request.proxy_user;
    exchange.proxy_password = request.proxy_password;
    // Seconds to milliseconds, held below the int range (about 24 days).
    exchange.timeout_ms = request.timeout < 1         ? 30000
                          : request.timeout > 2000000 ? 2000000000
                                                      : request.timeout * 1000;
    // With timeout 0, both limits are 30000 ms; with 5, both are 5000 ms; any value above 2000000
    // gives 2000000000 ms.
    exchange.total_timeout_ms = exchange.timeout_ms;
    exchange.body_limit = request.body_limit;
    // Without a cookie store, no Cookie line is added.
    const std::string header_text = request_header_text(
        request.extra_headers, request.cookies != nullptr ? *request.cookies : std::string());

    platform::HttpResponse response;
    // A malformed header text is reported as 710 before any connection is made.
    if (!unique_header_lines(header_text, exchange.headers)) {
        response.error = platform::HttpError::headers;
    } else {
        response = platform::http_exchange(exchange);
    }
    // A read error still carries the headers and the bytes read, so it goes on to fill those
    // outputs; every other error ends here with its text.
    if (response.error != platform::HttpError::none &&
        response.error != platform::HttpError::read) {
        if (request.status != nullptr) {
            *request.status = status_text(response.error);
        }
        return {};
    }
    const bool cut_short = response.error == platform::HttpError::read;
    // No header block means no usable answer.
    if (response.headers.empty()) {
        if (request.status != nullptr) {
            *request.status = status_text(platform::HttpError::read);
        }
        return {};
    }

    // Header names may come in any case; "Set-Cookie" is spelled one way from here on.
    std::string headers;
    // Each case-insensitive "Set-Cookie" becomes "Set-Cookie", advancing pos by its 10 bytes, so
    // the case-sensitive starts_with below also finds "set-cookie: a=1".
    for (std::size_t pos = 0;;) {
        const std::size_t found = gbk::find_nocase(response.headers, "Set-Cookie", pos);
        if (found == std::string::npos) {
            headers.append(response.headers, pos);
            break;
        }
        headers.append(response.headers, pos, found - pos).append("Set-Cookie");
        pos = found + 10;
    }
    if (request.response_headers != nullptr) {
        *request.response_headers = headers;
    }
    if (request.status != nullptr) {
        if (cut_short) {
            *request.status = status_text(platform::HttpError::read);
        } else {
            // The status runs from byte 9 to the line's CRLF: "HTTP/1.1 200 OK" gives "200 OK". A
            // block of 9 bytes or fewer gives "".
            const std::size_t end = gbk::find(headers, kCrlf, 9);
            *request.status =
                headers.size() > 9
                    ? headers.substr(9, end == std::string::npos ? std::string::npos : end - 9)
                    : std::string();
        }
    }
    std::string cookies;
    // Each Set-Cookie line gives its first pair, from byte 11 to the first ";": "Set-Cookie:
    // sid=7; Path=/" gives "sid=7". Empty pairs are skipped.
    for (const std::string& line : gbk::split(headers, kCrlf)) {
        if (gbk::starts_with(line, "Set-Cookie:")) {
            const std::size_t semicolon = gbk::find(line, ";", 11);
            const std::string cookie = trim_blanks(std::string_view(line).substr(
                11, semicolon == std::string::npos ? std::string::npos : semicolon - 11));
            if (!cookie.empty()) {
                cookies.append(cookie).append("; ");
            }
        }
        // The name is matched with case ignored; when several Location lines come, the last one is
        // kept.
        if (line.size() >= 10 &&
            gbk::equals_nocase(std::string_view(line).substr(0, 10), "Location: ")) {
            if (request.redirect_location != nullptr) {
                *request.redirect_location = line.substr(10);
            }
        }
    }
    // Drops the trailing "; " the loop leaves.
    if (cookies.size() >= 2) {
        cookies.resize(cookies.size() - 2);
    }
    if (request.response_cookies != nullptr) {
        *request.response_cookies = cookies;
    }
    // Runs even when the response set no cookie, which still drops blanks, deleted cookies and
    // repeats from the store.
    if (request.cookies != nullptr) {
        merge_cookies(*request.cookies, cookies);
    }
    if (request.body_bytes != nullptr) {
        *request.body_bytes = response.body;
    }
    // Checked only after every output is filled, so a partial body still reaches body_bytes.
    if (cut_short) {
        return {};
    }
    return body_text(response.body);
}

// New cookies come first, then the old ones whose name the new ones lack. Blanks are removed
// before splitting at ";", values included. Old "a=1; b=2" with new "a=3" gives "a=3; b=2".
std::string merge_cookies(std::string& old_cookies, std::string_view new_cookies) {
    std::vector<std::string> merged;
    for (std::string& cookie : gbk::split(without(new_cookies, " "), ";")) {
        if (!cookie.empty()) {
            merged.push_back(std::move(cookie));
        }
    }
    for (std::string& cookie : gbk::split(without(old_cookies, " "), ";")) {
        // has_cookie_named scans the growing list, so of an old name repeated, as in "b=1;b=2",
        // only the first is kept.
        if (!cookie.empty() && !has_cookie_named(merged, cookie_name(cookie))) {
            merged.push_back(std::move(cookie));
        }
    }
    std::vector<std::string> kept;
    for (std::string& cookie : merged) {
        // A dropped "a=deleted" has already kept an old "a=1" out above, so the name vanishes from
        // the store.
        if (!(cookie.size() >= 8 && cookie.ends_with("=deleted"))) {
            kept.push_back(std::move(cookie));
        }
    }
    old_cookies = remove_duplicates(gbk::join(kept, "; "), "; ");
    return old_cookies;
}

std::string cookie_name(std::string_view cookie) {
    const std::size_t equals = gbk::find(cookie, "=");
    return trim_blanks(equals == std::string::npos ? cookie : cookie.substr(0, equals));
}

bool has_cookie_named(const std::vector<std::string>& cookies, std::string_view name) {
    for (const std::string& cookie : cookies) {
        if (cookie_name(cookie) == name) {
            return true;
        }
    }
    return false;
}

// Pieces are compared whole, byte for byte, and an empty piece counts as one: "a;;b;;c" with ";"
// gives "a;;b;c".
std::string remove_duplicates(std::string_view text, std::string_view separator) {
    std::vector<std::string> kept;
    for (std::string& piece : gbk::split(text, separator)) {
        if (find_in_list(kept, piece) < 0) {
            kept.push_back(std::move(piece));
        }
    }
    return gbk::join(kept, separator);
}

// The position counts from 1, so a match is never 0.
int find_in_list(const std::vector<std::string>& list, std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == text) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

}  // namespace helpers
