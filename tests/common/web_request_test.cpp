// web_request against a loopback HTTP server run by the test on its own thread (plain sockets,
// Winsock in the Windows build). No test contacts any address other than 127.0.0.1.
#include "common/web_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_server.h"

namespace {

using helpers::web_request;
using helpers::WebRequest;
using test_support::header_value;
using test_support::LoopbackServer;
using test_support::ok;
using test_support::Received;
using test_support::Reply;

class WebRequestTest : public ::testing::Test {};

// A 64 KiB body limit, so the HostileAnswers limit cases stay quick. The shipped limit is checked
// separately through kPageBodyLimit.
constexpr std::size_t kPageLimitForTest = 64 * 1024;

TEST_F(WebRequestTest, GetWithOnlyTheAddressSendsTheDefaultHeaders) {
    LoopbackServer server([](const Received&) { return Reply{ok("hello")}; });
    std::string status, headers;
    WebRequest request;
    // The query string must reach the server unchanged in the request line.
    request.address = server.url("/page?a=1&b=2");
    request.status = &status;
    request.response_headers = &headers;
    EXPECT_EQ(web_request(request), "hello");
    EXPECT_EQ(status, "200 OK");
    // rfind at position 0 checks that the block starts with the status line. Together with the
    // next check, this shows the caller gets the whole raw head, including the blank line that
    // closes it.
    EXPECT_EQ(headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << headers;
    EXPECT_TRUE(headers.ends_with("\r\n\r\n"));

    const Received got = server.last();
    EXPECT_EQ(got.request_line, "GET /page?a=1&b=2 HTTP/1.1");
    EXPECT_EQ(header_value(got.head, "User-Agent"),
              "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
    EXPECT_EQ(header_value(got.head, "Accept"), "text/html, application/xhtml+xml, */*");
    EXPECT_EQ(header_value(got.head, "Accept-Encoding"), "gbk, GB2312");
    EXPECT_EQ(header_value(got.head, "Accept-Language"), "zh-cn");
    EXPECT_EQ(header_value(got.head, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(header_value(got.head, "Cache-Control"), "no-cache");
    // Even with no cookies given, a Cookie header is sent carrying this literal placeholder.
    EXPECT_EQ(header_value(got.head, "Cookie"), "<none>");
}

TEST_F(WebRequestTest, DefaultHeaderPresenceTests) {
    struct Case {
        const char* extra;
        const char* cookies;
        const char* expected;
    };
    const std::string agent =
        "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n";
    const std::string accept = "Accept: text/html, application/xhtml+xml, */*\r\n";
    const std::string rest = "Accept-Encoding: gbk, GB2312\r\nAccept-Language: zh-cn\r\n";
    const std::string type = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string cache = "Cache-Control: no-cache\r\n";
    // Each case gives the caller's extra lines and cookie text, and the exact text
    // request_header_text builds. The caller's lines come first, each ended with CRLF when
    // missing. Then come the defaults the caller did not already send, and last a Cookie line only
    // when the cookie text is not empty. In the second case accept: removes the default Accept
    // line, but content-type: does not remove Content-Type.
    const std::vector<std::pair<Case, std::string>> cases = {
        {{"", "", nullptr}, agent + accept + rest + type + cache},
        // The Content-Type search is case-sensitive; the others are not.
        {{"content-type: text/xml\r\naccept: */*", "", nullptr},
         "content-type: text/xml\r\naccept: */*\r\n" + agent + rest + type + cache},
        {{"X-A: 1", "a=1; b=2", nullptr},
         "X-A: 1\r\n" + agent + accept + rest + type + cache + "Cookie: a=1; b=2\r\n"},
        // A caller's own cookie line wins; a line break cannot start a header of its own.
        {{"cookie: x=1", "a=1", nullptr}, "cookie: x=1\r\n" + agent + accept + rest + type + cache},
        {{"", "a=1\r\nX-Evil: 1", nullptr},
         agent + accept + rest + type + cache + "Cookie: a=1X-Evil: 1\r\n"},
    };
    for (const auto& [c, expected] : cases) {
        EXPECT_EQ(helpers::request_header_text(c.extra, c.cookies), expected) << c.extra;
    }
}

TEST_F(WebRequestTest, SentHeadersFollowTheCallersLines) {
    LoopbackServer server([](const Received&) { return Reply{ok("")}; });
    WebRequest request;
    request.address = server.url();
    // The last line has no trailing CRLF and must still be sent as a header.
    request.extra_headers = "content-type: text/xml\r\naccept: */*\r\nX-Mine: mine";
    web_request(request);
    const Received got = server.last();
    // The default Content-Type line replaces the caller's lower-case one, as WinHTTP's
    // add-or-replace does; the caller's accept line stands alone.
    EXPECT_EQ(header_value(got.head, "Content-Type"), "application/x-www-form-urlencoded");
    // Only the caller's value arrives, because the default Accept line was left out.
    EXPECT_EQ(header_value(got.head, "Accept"), "*/*");
    EXPECT_EQ(header_value(got.head, "X-Mine"), "mine");
}

TEST_F(WebRequestTest, MethodsAndBody) {
    LoopbackServer server([](const Received&) { return Reply{ok("body")}; });
    struct Case {
        int method;
        const char* verb;
        std::string data;
        const char* result;
    };
    // Method numbers map 0 to GET, 1 to POST, 2 to HEAD and 3 to PUT, and the out-of-range 7 falls
    // back to GET. HEAD yields an empty result.
    const std::vector<Case> cases = {
        {0, "GET", "", "body"}, {1, "POST", "name=张三&n=1", "body"},
        {2, "HEAD", "", ""},    {3, "PUT", "数据", "body"},
        {7, "GET", "", "body"},
    };
    for (const Case& c : cases) {
        std::string status;
        WebRequest request;
        request.address = server.url("/m");
        request.method = c.method;
        request.data = c.data;
        request.status = &status;
        EXPECT_EQ(web_request(request), c.result) << c.method;
        EXPECT_EQ(status, "200 OK") << c.method;
        const Received got = server.last();
        EXPECT_EQ(got.request_line, std::string(c.verb) + " /m HTTP/1.1");
        EXPECT_EQ(got.body, c.data) << c.method;
        if (!c.data.empty()) {
            // Content-Length counts the bytes of the literal as compiled, not its characters, so
            // the non-ASCII data must arrive byte for byte.
            EXPECT_EQ(header_value(got.head, "Content-Length"), std::to_string(c.data.size()));
        }
    }
}

TEST_F(WebRequestTest, StatusOfAnErrorReply) {
    LoopbackServer server([](const Received&) {
        return Reply{
            "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\ngone"};
    });
    std::string status;
    WebRequest request;
    request.address = server.url("/missing");
    request.status = &status;
    // An error reply still returns its body; only the status text tells it apart from a success.
    EXPECT_EQ(web_request(request), "gone");
    EXPECT_EQ(status, "404 Not Found");
}

TEST_F(WebRequestTest, ResponseCookiesAreCollectedAndMerged) {
    LoopbackServer server([](const Received&) {
        // Set-Cookie is matched in any letter case and only as a header name, so X-Note adds no
        // cookie. Only the name=value before the first ';' is kept, which drops path=/ and gives
        // a=1; b=2.
        return Reply{
            ok("", "set-cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nX-Note: Set-Cookie\r\n")};
    });
    std::string cookies = "a=0; c=3";
    std::string response_cookies, headers;
    WebRequest request;
    request.address = server.url();
    request.cookies = &cookies;
    request.response_cookies = &response_cookies;
    request.response_headers = &headers;
    web_request(request);
    // The request carries the caller's cookie text as it was before the merge.
    EXPECT_EQ(header_value(server.last().head, "Cookie"), "a=0; c=3");
    EXPECT_EQ(response_cookies, "a=1; b=2");
    // The merge puts the new cookies first, then the old ones they do not replace. So a=0 gives
    // way to a=1, b=2 is added and c=3 is kept.
    EXPECT_EQ(cookies, "a=1; b=2; c=3");
    // The test expects Set-Cookie spelled this way, although the server wrote set-cookie.
    EXPECT_NE(headers.find("Set-Cookie: a=1; path=/\r\n"), std::string::npos) << headers;
    EXPECT_NE(headers.find("X-Note: Set-Cookie\r\n"), std::string::npos) << headers;
}

TEST_F(WebRequestTest, MergeCookies) {
    struct Case {
        const char* old_cookies;
        const char* new_cookies;
        const char* merged;
    };
    // Traced rules: a value of deleted drops that name and adds nothing (b=deleted removes b=2).
    // Spaces around names and values are trimmed ('a = 1 ' becomes a=1). Repeated old entries and
    // empty segments collapse. Names compare case-sensitively, so K=2 and k=中文值 both stay.
    const Case cases[] = {
        {"a=1; b=1", "a=2; c=deleted", "a=2; b=1"},
        {"", "", ""},
        {"a=1", "", "a=1"},
        {"", "x=1; y=2", "x=1; y=2"},
        {"a = 1 ;b=2", "b=deleted", "a=1"},
        {"a=1; a=1; b=2", "c=3", "c=3; a=1; b=2"},
        {"a=1;;b=2", "", "a=1; b=2"},
        {"k=中文值", "K=2", "K=2; k=中文值"},
    };
    for (const Case& c : cases) {
        std::string old_cookies = c.old_cookies;
        EXPECT_EQ(helpers::merge_cookies(old_cookies, c.new_cookies), c.merged) << c.old_cookies;
        // merge_cookies also writes its result back into its first argument.
        EXPECT_EQ(old_cookies, c.merged);
    }
    // The name is the text before '=' with spaces trimmed, or the whole trimmed text when there is
    // no '='.
    EXPECT_EQ(helpers::cookie_name("  sid = 5 "), "sid");
    EXPECT_EQ(helpers::cookie_name(" flag "), "flag");
    // Later repeats are dropped and first occurrences keep their order.
    EXPECT_EQ(helpers::remove_duplicates("a|b|a|c|b", "|"), "a|b|c");
    // The match is case-sensitive and the position is 1-based: "b" is the third entry, and B does
    // not match. A missing entry gives -1.
    EXPECT_EQ(helpers::find_in_list({"a", "B", "b"}, "b"), 3);
    EXPECT_EQ(helpers::find_in_list({"a"}, "A"), -1);
}

TEST_F(WebRequestTest, RedirectsFollowedOrReported) {
    // Every path except /final gets a 302 to /final that sets s=1. /final echoes the Cookie header
    // it received as a cookie named seen, which shows what the follow-up request carried.
    LoopbackServer server([&](const Received& got) {
        if (got.request_line.starts_with("GET /final")) {
            return Reply{
                ok("final page", "Set-Cookie: seen=" + header_value(got.head, "Cookie") + "\r\n")};
        }
        return Reply{
            "HTTP/1.1 302 Found\r\nLocation: /final\r\nSet-Cookie: s=1; path=/\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n"};
    });
    {
        std::string status, location = "kept";
        WebRequest request;
        request.address = server.url("/start");
        request.status = &status;
        request.redirect_location = &location;
        EXPECT_EQ(web_request(request), "final page");
        EXPECT_EQ(status, "200 OK");
        // When the redirect is followed, redirect_location is not written, as the preset "kept"
        // shows.
        EXPECT_EQ(location, "kept");
    }
    {
        // With a cookies variable the stack carries the redirect's cookie to the next request.
        std::string cookies, response_cookies;
        WebRequest request;
        request.address = server.url("/start");
        request.cookies = &cookies;
        request.response_cookies = &response_cookies;
        EXPECT_EQ(web_request(request), "final page");
        // seen=s=1 shows the follow-up request carried the 302's cookie. response_cookies holds
        // only the final reply's cookies, not s=1 itself.
        EXPECT_EQ(response_cookies, "seen=s=1");
    }
    {
        std::string status, location, cookies;
        WebRequest request;
        request.address = server.url("/start");
        request.no_redirect = true;
        request.status = &status;
        request.redirect_location = &location;
        request.response_cookies = &cookies;
        // With no_redirect the 302 is the answer: its empty body, its status, its Location and its
        // cookie are handed back.
        EXPECT_EQ(web_request(request), "");
        EXPECT_EQ(status, "302 Found");
        EXPECT_EQ(location, "/final");
        EXPECT_EQ(cookies, "s=1");
    }
}

TEST_F(WebRequestTest, BodyCharsetFromTheMetaTag) {
    const std::string utf8_page =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "</head><body>\xE4\xBD\xA0\xE5\xA5\xBD</body></html>";  // 你好 in UTF-8
    const std::string gbk_page =
        "<html><meta charset=\"gbk\"><body>你好</body></html>";  // compiled to GBK
    const std::string plain = "no tag 你好";
    // The tag sits after 1100 spaces and is not honoured, so the charset search covers only the
    // start of the page.
    const std::string late = std::string(1100, ' ') + "<meta charset=utf-8>\xE4\xBD\xA0";
    struct Case {
        std::string page;
        std::string text;
    };
    // Results are in the narrow encoding the literals are compiled in. The UTF-8 and Big5 bodies
    // are converted to it, while the gbk page and the page without a tag come back unchanged. The
    // tag and the charset name match in any letter case.
    const std::vector<Case> cases = {
        {utf8_page,
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
         "</head><body>你好</body></html>"},
        {gbk_page, gbk_page},
        {plain, plain},
        {late, late},
        {"<META CHARSET='UTF-8'>\xE4\xBD\xA0", "<META CHARSET='UTF-8'>你"},
        {"<meta charset=big5>\xA7\x41\xA6\x6E", "<meta charset=big5>你好"},
        // A name without a converter leaves the bytes as they came.
        {"<meta charset=x-unknown>\xA7\x41", "<meta charset=x-unknown>\xA7\x41"},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](const Received&) { return Reply{ok(c.page)}; });
        std::string bytes;
        WebRequest request;
        request.address = server.url();
        request.body_bytes = &bytes;
        EXPECT_EQ(web_request(request), c.text);
        // body_bytes receives the bytes exactly as they arrived, before any conversion.
        EXPECT_EQ(bytes, c.page);
    }
}

TEST_F(WebRequestTest, CredentialsAndProxy) {
    LoopbackServer server([](const Received&) { return Reply{ok("ok")}; });
    {
        WebRequest request;
        request.address = server.url("/auth");
        request.user = "user";
        request.password = "pass";
        EXPECT_EQ(web_request(request), "ok");
        // A user and password produce an Authorization header of the Basic scheme.
        EXPECT_EQ(header_value(server.last().head, "Authorization"), "Basic dXNlcjpwYXNz");
    }
    {
        // The loopback server stands as the proxy: the request names the page in full there,
        // and nothing leaves the machine.
        std::string status;
        WebRequest request;
        // The .invalid name is reserved and never resolves, so an answer can only come through the
        // proxy.
        request.address = "http://shop.invalid/notice?x=1";
        request.proxy = "127.0.0.1:" + std::to_string(server.port());
        request.status = &status;
        EXPECT_EQ(web_request(request), "ok");
        EXPECT_EQ(status, "200 OK");
        // WinHTTP names the default port too.
        const std::string line = server.last().request_line;
        EXPECT_TRUE(line == "GET http://shop.invalid/notice?x=1 HTTP/1.1" ||
                    line == "GET http://shop.invalid:80/notice?x=1 HTTP/1.1")
            << line;
    }
}

#ifndef _WIN32
TEST_F(WebRequestTest, EnvironmentProxiesAreIgnored) {
    LoopbackServer server([](const Received&) { return Reply{ok("direct")}; });
    // These variables point at port 9, so the request must go straight to the loopback server.
    // They are removed before the checks, so a failed expectation cannot leave them set for later
    // tests.
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    setenv("no_proxy", "", 1);
    WebRequest request;
    request.address = server.url();
    const std::string result = web_request(request);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    unsetenv("no_proxy");
    EXPECT_EQ(result, "direct");
}
#endif

TEST_F(WebRequestTest, Failures) {
    // A port nobody listens on: bound, then closed again.
    int free_port = 0;
    {
        LoopbackServer probe([](const Received&) { return Reply{}; });
        free_port = probe.port();
    }
    LoopbackServer server([](const Received& got) {
        if (got.request_line.starts_with("GET /slow")) {
            // The /slow answer is held back, and its case sets a time-out of 1 to reach status
            // 712.
            return Reply{ok("late"), 2500};
        }
        // Promises 100 bytes, sends 10 and closes.
        return Reply{
            "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nSet-Cookie: a=1\r\n"
            "Connection: close\r\n\r\n0123456789"};
    });
    struct Case {
        std::string address;
        std::string extra_headers;
        int timeout;
        const char* status;
    };
    // Each failure has its own status. 701 means the address did not parse as http, and the ftp
    // scheme counts as that. 710 means an extra line has no colon, 711 that nothing accepted the
    // connection, and 712 that no answer came in time.
    const std::vector<Case> cases = {
        {"ftp://127.0.0.1/x", "", 0, "701 解析URL地址失败!"},
        {"not an address", "", 0, "701 解析URL地址失败!"},
        {server.url(), "no colon here", 0, "710 设置协议头失败!"},
        {"http://127.0.0.1:" + std::to_string(free_port) + "/", "", 0, "711 发送请求失败!"},
        {server.url("/slow"), "", 1, "712 服务器未响应!"},
    };
    for (const Case& c : cases) {
        std::string status, headers = "kept", bytes = "kept";
        WebRequest request;
        request.address = c.address;
        request.extra_headers = c.extra_headers;
        request.timeout = c.timeout;
        request.status = &status;
        request.response_headers = &headers;
        request.body_bytes = &bytes;
        EXPECT_EQ(web_request(request), "") << c.address;
        EXPECT_EQ(status, c.status) << c.address;
        // The preset "kept" values show that none of these failures writes the header or byte
        // outputs.
        EXPECT_EQ(headers, "kept");
        EXPECT_EQ(bytes, "kept");
    }
    // A body cut short is a failure, not a page: the headers and the bytes read are handed
    // back, the status says 713.
    std::string status, bytes, cookies;
    WebRequest request;
    request.address = server.url("/short");
    request.status = &status;
    request.body_bytes = &bytes;
    request.response_cookies = &cookies;
    EXPECT_EQ(web_request(request), "");
    EXPECT_EQ(status, "713 读取数据失败!");
    EXPECT_EQ(bytes, "0123456789");
    // Cookies from the head of a reply whose body failed are still reported.
    EXPECT_EQ(cookies, "a=1");
}

// Answers of a hostile server. Whatever it does, the request ends within its time-out and
// never hands a broken body over as a page: an answer whose status line or announced length
// cannot be read is no answer (712, nothing kept); a body short of its length, ended by a
// transfer error, dripped past the time-out or grown past the limit is a failed read (713).
TEST_F(WebRequestTest, HostileAnswers) {
    const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    const std::string page(kPageLimitForTest, 'p');
    auto reply = [](std::string bytes) { return Reply{std::move(bytes)}; };
    auto drip = [](std::string bytes, std::size_t first_piece) {
        // Two bytes every 300 ms, well inside each wait's time-out, for a minute at least (the
        // watchdog of a request that does not end).
        Reply r{std::move(bytes), 0, 2, 300};
        r.endless = true;
        r.endless_cap = 400;
        // first_piece is sent at once before the drip begins. With 0 even the status line is
        // dripped; with head.size() + 2 the whole head goes out and only the body drips.
        r.first_piece = first_piece;
        return r;
    };
    struct Case {
        const char* name;
        Reply reply;
        const char* status;
        const char* result;
        bool headers_kept;  // the header block reaches its output
        std::string bytes;  // the body bytes handed back
    };
    const char* const no_answer = "712 服务器未响应!";
    const char* const failed_read = "713 读取数据失败!";
    // Worked limits: "page at the limit" sends exactly 65536 bytes, equal to body_limit, and is
    // read whole. One byte more fails with nothing kept, so bytes ends empty instead of "kept".
    // The endless body runs to 1 << 24 bytes, far past the limit.
    std::vector<Case> cases = {
        {"whole body without a length", reply(head + "\r\nall of it"), "200 OK", "all of it", true,
         "all of it"},
        {"dripped from the first byte", drip("HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n", 0),
         no_answer, "", false, "kept"},
        {"body dripped without end", drip(head + "\r\n", head.size() + 2), failed_read, "", true,
         "*"},
        {"length past any number",
         reply(head + "Content-Length: 99999999999999999999999\r\n\r\nabcde"), no_answer, "", false,
         "kept"},
        {"length not a number", reply(head + "Content-Length: abc\r\n\r\nabcde"), no_answer, "",
         false, "kept"},
        {"two lengths", reply(head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef"),
         no_answer, "", false, "kept"},
        {"garbage status line", reply("garbage line\r\nContent-Length: 3\r\n\r\nabc"), no_answer,
         "", false, "kept"},
        {"status code not a number", reply("HTTP/1.1 abc OK\r\nContent-Length: 3\r\n\r\nabc"),
         no_answer, "", false, "kept"},
        {"binary status line", reply(std::string("\x01\x02\x03 \xFF\r\n\r\n", 9)), no_answer, "",
         false, "kept"},
        {"body ended by a reset", Reply{head + "\r\nabcde", 0, 0, 0, false, 0, 300, true},
         failed_read, "", true, "*"},
        {"page at the limit", reply(ok(page)), "200 OK", page.c_str(), true, page},
        {"announced past the limit", reply(ok(page + "q")), failed_read, "", true, ""},
        {"endless body past the limit", Reply{head + "\r\n", 0, 0, 0, true, 1 << 24}, failed_read,
         "", true, ""},
    };
#ifndef _WIN32
    // Wine's WinHTTP hands a chunked body cut before its last chunk over as whole, and the
    // chunk framing cannot be seen through WinHTTP.
    cases.push_back(
        {"chunked body cut short",
         reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n10\r\nxy"),
         failed_read, "", true, "*"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const Received&) { return c.reply; });
        std::string status, headers = "kept", bytes = "kept";
        WebRequest request;
        request.address = server.url("/notice");
        // A time-out of 1 bounds every case; the drip's 300 ms gaps stay inside each wait.
        request.timeout = 1;
        request.body_limit = kPageLimitForTest;
        request.status = &status;
        request.response_headers = &headers;
        request.body_bytes = &bytes;
        EXPECT_EQ(web_request(request), c.result);
        EXPECT_EQ(status, c.status);
        if (c.headers_kept) {
            EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
        } else {
            EXPECT_EQ(headers, "kept");
        }
        // "*" marks cases whose byte count depends on timing, so only the other cases are
        // compared. Sizes are compared first, and the full compare uses EXPECT_TRUE, so a mismatch
        // never prints two 64 KiB strings.
        if (c.bytes != "*") {
            EXPECT_EQ(bytes.size(), c.bytes.size());
            EXPECT_TRUE(bytes == c.bytes);
        }
    }
}

// The page limit of the shipped programs: a page of exactly 1 MiB is read, one byte more fails
// without a byte kept.
TEST_F(WebRequestTest, PagesAreReadUpToOneMebibyte) {
    // The limit is 1048576 bytes: /exact sends that many, and /more sends one byte more.
    EXPECT_EQ(helpers::kPageBodyLimit, 1024u * 1024u);
    const std::string page(1024 * 1024, 'p');
    LoopbackServer server([&](const Received& got) {
        return Reply{ok(got.request_line.starts_with("GET /more") ? page + "q" : page)};
    });
    for (const char* path : {"/exact", "/more"}) {
        std::string status, bytes = "kept";
        WebRequest request;
        request.address = server.url(path);
        request.status = &status;
        request.body_bytes = &bytes;
        const std::string result = web_request(request);
        const bool more = std::string(path) == "/more";
        EXPECT_EQ(status, more ? "713 读取数据失败!" : "200 OK") << path;
        EXPECT_EQ(result.size(), more ? 0u : page.size()) << path;
        // At the limit the returned text and the raw bytes both hold 1048576 bytes. Past it both
        // are empty, and the preset "kept" is overwritten.
        EXPECT_EQ(bytes.size(), more ? 0u : page.size()) << path;
    }
}

}  // namespace
