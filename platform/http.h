// One HTTP/1.1 request and its response, http and https only. Linux: libcurl; Windows: WinHTTP.
// No proxy is ever taken from the environment or the system settings: a request goes direct
// unless `proxy` names one. Texts (URL, headers, credentials) are GBK; bodies are bytes.
//
// The exchange either fails at one step (`error`, the first step that failed) or gives the
// final response's header block (status line first, lines ended by CRLF, as received; when
// redirects are followed, only the last response's block) and its body bytes. A failure while
// the body is read (`HttpError::read`) keeps the header block and the bytes read until then.
//
// The body is checked in this code, the same way for both stacks, never left to the stack: a
// status line that is not "HTTP/<d>.<d> <ddd>..." or a Content-Length that cannot be read as one
// number means no usable response (`HttpError::receive`, nothing kept); a body that ends short
// of its announced length, ends with a transfer error, or grows past `body_limit` is a failed
// read (`HttpError::read`; past the limit no body is kept). Without an announced length (and
// without chunked framing) only an orderly close ends a body.
//
// Time: `timeout_ms` bounds each step and each wait for data, and `total_timeout_ms` the whole
// exchange (a server dripping bytes cannot stretch it): past it, the step under way fails as
// it would on its own time-out (send, receive or read).
//
// Streaming (downloads): with `body_sink` set, the final response's body goes to the sink piece
// by piece as it arrives and HttpResponse::body stays empty; `progress` is told the status and
// the bytes received after each piece (and from time to time while waiting, with libcurl). Both
// run on the calling thread. Either returning false cancels the exchange (`HttpError::cancelled`,
// the header block kept). Another thread ends an exchange with its HttpCancel.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

// A switch another thread throws to end an exchange (HttpError::cancelled). With WinHTTP the
// request's handle is closed, which ends a wait at once where the stack honours that (Windows);
// libcurl looks at the switch at least once a second while it waits.
class HttpCancel {
  public:
    void cancel();  // any thread; also before the exchange began
    bool cancelled() const;

    // For the HTTP stacks: `abort` runs once, on the cancelling thread, when the switch is
    // thrown while armed (at once when it was thrown before). disarm() waits for a running
    // abort to return.
    void arm(std::function<void()> abort);
    void disarm();

  private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::function<void()> abort_;
};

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
// status line came); `total` is its Content-Length, -1 when it gave none (or uses chunks).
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
    // The whole exchange, redirects included; 0: the same as `timeout_ms`.
    int total_timeout_ms = 0;
    // Bytes of the final response's body at most; 0: no limit.
    std::uint64_t body_limit = 0;
    HttpCancel* cancel = nullptr;  // may end the exchange from another thread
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
