// One HTTP/1.1 request and its response, http and https only. Linux: libcurl; Windows: WinHTTP.
// No proxy is ever taken from the environment or the system settings: a request goes direct
// unless `proxy` names one. Texts (URL, headers, credentials) are GBK; bodies are bytes.
//
// The exchange either fails at one step (`error`, the first step that failed) or gives the
// final response's header block (status line first, lines ended by CRLF, as received; when
// redirects are followed, only the last response's block) and its body bytes. A failure while
// the body is read (`HttpError::read`) keeps the header block and the bytes read until then.
//
// Streaming (downloads): with `body_sink` set, the final response's body goes to the sink piece
// by piece as it arrives and HttpResponse::body stays empty; `progress` is told the status and
// the bytes received after each piece (and from time to time while waiting, with libcurl). Both
// run on the calling thread. Either returning false cancels the exchange (`HttpError::cancelled`,
// the header block kept); a wait already begun ends at the latest after `timeout_ms`.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class HttpError {
    none,
    unsupported,    // no HTTP stack on this system
    bad_url,        // not an http/https URL, or no host
    session,        // the stack's session could not be made
    connection,     // the connection object could not be made
    request,        // the request object could not be made
    timeouts,       // the time-outs could not be set
    credentials,    // server or proxy credentials could not be set
    cookie_option,  // the cookie setting could not be applied
    redirect_option,
    headers,    // a request header was refused
    send,       // the request could not be sent (no connection, refused, time-out)
    receive,    // no response came (time-out, connection closed before the status line)
    read,       // the body could not be read whole
    cancelled,  // the body sink or the progress callback asked to stop
};

// Where a streamed body stands. `status` is the final response's status code (0 until its
// status line came); `total` is its Content-Length, -1 when it gave none.
struct HttpProgress {
    int status = 0;
    std::uint64_t received = 0;
    std::int64_t total = -1;
};

struct HttpRequest {
    std::string method = "GET";  // GET, POST, HEAD or PUT
    std::string url;
    std::string headers;  // request header lines, each ended by CRLF
    std::string body;     // sent as is, with its length
    // True: cookies set by a response are sent again on the redirects of this request. False:
    // the stack keeps and sends no cookie of its own.
    bool stack_cookies = false;
    bool follow_redirects = true;
    std::string user;  // basic authentication at the server when user and password are set
    std::string password;
    std::string proxy;  // "host:port"; empty: direct connection
    std::string proxy_user;
    std::string proxy_password;
    int timeout_ms = 30000;  // resolving, connecting, sending and each wait for data
    // Streaming (see the top): false from either stops the exchange.
    std::function<bool(std::string_view piece)> body_sink;
    std::function<bool(const HttpProgress& progress)> progress;
};

struct HttpResponse {
    HttpError error = HttpError::none;
    std::string headers;  // raw header block, "HTTP/1.1 200 OK\r\n...\r\n\r\n"
    std::string body;
};

HttpResponse http_exchange(const HttpRequest& request);

}  // namespace platform
