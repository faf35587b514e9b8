// HTTP over libcurl: HTTP/1.1, http and https only, no proxy or no-proxy list from the
// environment, no cookie engine unless asked for, basic authentication only.
#include "platform/http.h"

#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/shared/http_checks.h"
#include "platform/shared/internal.h"

namespace platform {

namespace {

struct EasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init runs once, on the first call, through a static initializer that C++ makes
// thread-safe; its result is kept, so a failed init is not retried and every later exchange
// reports unsupported.
bool global_ready() {
    static const bool ready = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    return ready;
}

// State shared by the header, body and transfer-info callbacks during one curl_easy_perform;
// request and response point at objects that outlive the transfer.
struct Exchange {
    const HttpRequest* request = nullptr;
    HttpResponse* response = nullptr;
    bool cancelled = false;
    std::uint64_t received = 0;     // body bytes of the final response
    bool headers_complete = false;  // the blank line after the current response's headers
    long status_code = 0;
    bool has_location = false;
    detail::BodyPlan plan;              // of the final response, once its headers are complete
    HttpError fault = HttpError::none;  // found by this code: the exchange was stopped for it
};

bool is_redirect(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

bool cancel_requested(const Exchange& exchange) {
    return exchange.request->cancel != nullptr && exchange.request->cancel->cancelled();
}

// Folds only ASCII letters; other bytes must match exactly, and a text shorter than the prefix
// never matches.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Every response (an interim 100, each redirect, the final one) starts with its status line;
// only the last response's block is kept.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    // libcurl calls this once per header line, line ending included; every line, status line and
    // blank line too, ends up appended to response->headers.
    auto* exchange = static_cast<Exchange*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        exchange->response->headers.clear();
        exchange->headers_complete = false;
        exchange->has_location = false;
        exchange->status_code = 0;
        exchange->received = 0;
        exchange->plan = detail::BodyPlan();
        // In "HTTP/1.1 302 Found\r\n" bytes 9 to 11 are "302", so status_code becomes 302; the
        // fixed offset fits the HTTP/1.1 status line that http_exchange asks for.
        if (line.size() >= 12) {
            exchange->status_code =
                std::strtol(std::string(line.substr(9, 3)).c_str(), nullptr, 10);
        }
    } else if (line == "\r\n" || line == "\n") {
        exchange->headers_complete = true;
        exchange->response->headers.append(line);
        // After a 1xx, or a redirect that libcurl will follow, another response comes, so only the
        // last block gets a body plan; a 302 with Location and follow_redirects set is skipped,
        // while a 302 without Location is final.
        const bool interim = exchange->status_code >= 100 && exchange->status_code < 200;
        const bool followed = exchange->request->follow_redirects &&
                              is_redirect(exchange->status_code) && exchange->has_location;
        if (!interim && !followed) {
            exchange->plan =
                detail::plan_body(exchange->response->headers, exchange->request->method,
                                  exchange->request->body_limit);
            if (exchange->plan.error != HttpError::none) {
                // The plan's error becomes the fault; returning 0 makes libcurl end
                // curl_easy_perform with a write error, which http_exchange maps back to this
                // fault.
                exchange->fault = exchange->plan.error;
                return 0;  // stops the transfer
            }
        }
        return size * count;
    } else if (starts_with_nocase(line, "Location:")) {
        exchange->has_location = true;
    }
    exchange->response->headers.append(line);
    return size * count;
}

struct Streaming {
    Exchange* exchange;
    CURL* handle;
};

bool report_progress(Exchange& exchange) {
    const HttpRequest& request = *exchange.request;
    if (!request.progress) {
        return true;
    }
    HttpProgress progress;
    // Until the final headers are complete, status is 0 and total is -1, which means unknown.
    progress.status = exchange.headers_complete ? static_cast<int>(exchange.status_code) : 0;
    progress.received = exchange.received;
    progress.total = exchange.headers_complete ? exchange.plan.total : -1;
    return request.progress(progress);
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* streaming = static_cast<Streaming*>(user);
    Exchange& exchange = *streaming->exchange;
    const std::size_t bytes = size * count;
    const std::uint64_t limit = exchange.request->body_limit;
    // A body_limit of 0 means no limit. With a limit of 1000 and 900 bytes received, a 200-byte
    // chunk makes 1100, so the transfer stops with a read fault before any of that chunk is
    // stored.
    if (limit > 0 && exchange.received + bytes > limit) {
        exchange.fault = HttpError::read;
        return CURL_WRITEFUNC_ERROR;
    }
    exchange.received += bytes;
    if (cancel_requested(exchange)) {
        exchange.cancelled = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!exchange.request->body_sink) {
        exchange.response->body.append(data, bytes);
        return bytes;
    }
    // With a sink, progress is reported for each chunk; a false from the sink or from the progress
    // callback counts as a cancel.
    if (!exchange.request->body_sink(std::string_view(data, bytes)) || !report_progress(exchange)) {
        exchange.cancelled = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// Called by libcurl about once a second while it waits, so that a stop request is seen.
int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* streaming = static_cast<Streaming*>(user);
    // A nonzero return makes libcurl abort the transfer; the cancelled flag lets http_exchange
    // report this as cancelled rather than as a transport error.
    if (cancel_requested(*streaming->exchange) || !report_progress(*streaming->exchange)) {
        streaming->exchange->cancelled = true;
        return 1;
    }
    return 0;
}

}  // namespace

// Runs one request to its end: it checks the scheme, sets up an easy handle, performs the transfer
// through the callbacks above, then turns the outcome into response.error, keeping headers and
// body only where that error allows.
HttpResponse http_exchange(const HttpRequest& request) {
    HttpResponse response;
    if (!global_ready()) {
        response.error = HttpError::unsupported;
        return response;
    }
    if (!starts_with_nocase(request.url, "http://") &&
        !starts_with_nocase(request.url, "https://")) {
        response.error = HttpError::bad_url;
        return response;
    }
    std::unique_ptr<CURL, EasyCloser> easy(curl_easy_init());
    if (!easy) {
        response.error = HttpError::session;
        return response;
    }
    CURL* h = easy.get();
    Exchange exchange;
    exchange.request = &request;
    exchange.response = &response;
    Streaming streaming{&exchange, h};

    // Only http and https are allowed, for the first URL and for every redirect target; failing to
    // set this counts as a bad URL.
    bool ok = curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    if (!ok) {
        response.error = HttpError::bad_url;
        return response;
    }
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // NOSIGNAL keeps libcurl from using signals, for example for DNS time-outs, which matters when
    // several threads run exchanges.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &streaming);
    // The transfer-info callback is installed only when a sink, a progress callback or a cancel
    // object can use it; NOPROGRESS 0 switches it on.
    if (request.body_sink || request.progress || request.cancel != nullptr) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &streaming);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    // Keeps a proxy's CONNECT response out of on_header, so a status line seen there always
    // belongs to the server.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // Proxy: only the one named; "" switches off the environment's proxy and no-proxy list.
    const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;
    if (curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str()) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_NOPROXY, "") != CURLE_OK) {
        response.error = HttpError::session;
        return response;
    }

    // Only a test sets an authority of its own (platform/http_test_trust.h).
    if (const std::string authority = detail::http_test_authority(); !authority.empty()) {
        // CURL_BLOB_COPY makes libcurl copy the certificate data, so the local string may end with
        // this block.
        curl_blob blob{const_cast<char*>(authority.data()), authority.size(), CURL_BLOB_COPY};
        if (curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK) {
            response.error = HttpError::session;
            return response;
        }
    }

    // Time-outs: resolving and connecting together, then each wait for data; the whole.
    const long timeout_ms = request.timeout_ms > 0 ? request.timeout_ms : 30000;
    // With both time-outs at 0, connecting and the whole transfer each get 30000 ms; with only
    // timeout_ms set to 5000, the whole transfer also gets 5000 ms.
    const long total_ms = request.total_timeout_ms > 0 ? request.total_timeout_ms : timeout_ms;
    // LOW_SPEED_LIMIT 1 with LOW_SPEED_TIME aborts once less than 1 byte per second arrives for
    // that many seconds, which is the limit on each wait; milliseconds round up to seconds, so
    // 1500 ms becomes 2 s.
    if (curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, total_ms) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, (timeout_ms + 999) / 1000) != CURLE_OK) {
        response.error = HttpError::timeouts;
        return response;
    }

    // Basic authentication is set only when user and password are both given; either one alone
    // sends no credentials.
    if (!request.user.empty() && !request.password.empty()) {
        if (curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC)) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_USERNAME, request.user.c_str()) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str()) != CURLE_OK) {
            response.error = HttpError::credentials;
            return response;
        }
    }
    if (!request.proxy_user.empty() && !request.proxy_password.empty()) {
        if (curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, request.proxy_user.c_str()) != CURLE_OK ||
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, request.proxy_password.c_str()) !=
                CURLE_OK) {
            response.error = HttpError::credentials;
            return response;
        }
    }
    // An empty COOKIEFILE turns on libcurl's cookie engine without reading any file, so cookies
    // set by one response of a redirect chain go with the next request.
    if (request.stack_cookies && curl_easy_setopt(h, CURLOPT_COOKIEFILE, "") != CURLE_OK) {
        response.error = HttpError::cookie_option;
        return response;
    }
    if (curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L) !=
            CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L) != CURLE_OK) {
        response.error = HttpError::redirect_option;
        return response;
    }

    // Header lines as given; "Expect:" keeps curl from waiting for a 100 before a large body.
    std::unique_ptr<curl_slist, ListCloser> headers;
    // curl_slist_append returns the list head, or null while leaving the old list intact.
    // Releasing before reset keeps the unique_ptr from freeing the list that grown still contains.
    auto add_header = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            return false;
        }
        static_cast<void>(headers.release());
        headers.reset(grown);
        return true;
    };
    bool headers_ok = true;
    std::string_view rest = request.headers;
    // request.headers is split at CRLF. Empty lines and lines holding a NUL byte are skipped,
    // since libcurl reads each line as a C string; "A: 1\r\n\r\nB: 2" gives "A: 1" and "B: 2".
    while (!rest.empty() && headers_ok) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.find('\0') == std::string_view::npos) {
            headers_ok = add_header(std::string(line));
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    headers_ok = headers_ok && add_header("Expect:");
    if (!headers_ok || curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK) {
        response.error = HttpError::headers;
        return response;
    }

    // Method and body: POST as a form post (a 301/302/303 redirect continues as GET, as
    // WinHTTP does), HEAD without a body, PUT and a GET with a body by name.
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" || request.method == "PUT" || !request.body.empty()) {
        // The size is set before POSTFIELDS, so a body with NUL bytes is not measured with strlen;
        // libcurl keeps only the pointer, so request.body is read during the transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST") {
            // CUSTOMREQUEST changes only the method word and keeps the body set up as for POST, as
            // for PUT or for a GET with a body.
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }

    if (cancel_requested(exchange)) {
        response.error = HttpError::cancelled;
        return response;
    }
    const CURLcode code = curl_easy_perform(h);
    if (code == CURLE_OK) {
        // A complete transfer can still fail check_body, which compares the bytes received with
        // the plan made from the final headers.
        response.error = detail::check_body(exchange.plan, exchange.received);
        return response;
    }
    // A stop by a callback is reported as cancelled before any fault or transport error is looked
    // at.
    if (exchange.cancelled) {
        response.error = HttpError::cancelled;
        return response;
    }
    if (exchange.fault != HttpError::none) {
        // Past the body limit nothing of the body is kept; an unusable response keeps nothing.
        response.error = exchange.fault;
        response.body.clear();
        if (exchange.fault == HttpError::receive) {
            response.headers.clear();
        }
        return response;
    }
    long request_size = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_size);
    // A CURLINFO_REQUEST_SIZE of 0 means nothing was sent, so a protocol or URL error lies in the
    // URL itself; the same codes after sending, as on a redirect, fall through to the cases below.
    if ((code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT) && request_size == 0) {
        response.error = HttpError::bad_url;
    } else if (exchange.headers_complete &&
               !(request.follow_redirects && is_redirect(exchange.status_code) &&
                 exchange.has_location)) {
        // The final response's headers arrived, so the failure came while its body was being read;
        // the headers of a followed redirect do not count here.
        response.error = HttpError::read;
    } else if (request_size > 0) {
        response.error = HttpError::receive;
    } else {
        response.error = HttpError::send;
    }
    // Only a read error keeps the headers and the part of the body that arrived.
    if (response.error != HttpError::read) {
        response.headers.clear();
        response.body.clear();
    }
    return response;
}

}  // namespace platform
