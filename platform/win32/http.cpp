// HTTP over WinHTTP: no proxy unless one is named (never the system's settings), WinHTTP's own
// cookies only when asked for, basic authentication only. The response's status line, its
// announced length and the body's size are checked here (platform/shared/http_checks.h), never
// left to the stack, which takes some broken answers for whole ones.
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/shared/http_checks.h"
#include "platform/win32/wide.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

class Handle {
  public:
    explicit Handle(HINTERNET handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) {
            WinHttpCloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HINTERNET get() const { return handle_; }
    HINTERNET release() { return std::exchange(handle_, nullptr); }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HINTERNET handle_;
};

bool set_option(HINTERNET handle, DWORD option, DWORD value) {
    return WinHttpSetOption(handle, option, &value, sizeof(value)) != FALSE;
}

bool set_timeouts(HINTERNET request, int ms) {
    return WinHttpSetTimeouts(request, ms, ms, ms, ms) &&
           set_option(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(ms));
}

// Owns the request handle and ends the exchange from other threads: at the total time limit
// (its timer thread) and on a cancel. Before each blocking call (run()) the handle's time-outs
// are cut to what is left of the total. An end that comes during a call cuts them to 1 ms (a
// stack that goes on reading gives up at its next wait) and closes the handle, which ends the
// call at once where the stack honours that (Windows does; Wine's WinHTTP finishes the wait
// under way first). An end between two calls closes nothing: the exchange's thread sees it
// before its next call and makes no further call on the handle, so a handle closed from here
// is never used again.
class Watch {
  public:
    enum class Why { none, time, cancel };

    Watch(HINTERNET request, int step_ms, int total_ms, HttpCancel* cancel)
        : request_(request),
          step_ms_(step_ms),
          deadline_(Clock::now() + std::chrono::milliseconds(total_ms)),
          cancel_(cancel) {
        timer_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!finished_.wait_until(lock, deadline_, [this] { return done_; })) {
                end_locked(Why::time);
            }
        });
        if (cancel_ != nullptr) {
            cancel_->arm([this] {
                std::lock_guard lock(mutex_);
                end_locked(Why::cancel);
            });
        }
    }
    ~Watch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_all();
        timer_.join();
        if (cancel_ != nullptr) {
            cancel_->disarm();
        }
        if (!closed_) {
            WinHttpCloseHandle(request_);
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Runs one blocking call on the handle; none when it succeeded, else the exchange's error:
    // `failure` when the call failed or the time ran out, cancelled on a cancel. A call that
    // succeeded although the time ran out meanwhile counts as done: the next call fails.
    // `close_on_time`: false for the call that connects and sends, which its own (cut)
    // time-outs end; a stack that also reads the response's headers within that call then
    // gives up at its next wait, and the next call fails as the receiving step.
    template <typename Call>
    HttpError run(HttpError failure, bool close_on_time, Call&& call) {
        {
            std::lock_guard lock(mutex_);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (why_ == Why::none && left.count() <= 0) {
                why_ = Why::time;
            }
            if (why_ != Why::none) {
                return error(failure);
            }
            const int ms = static_cast<int>(std::min<std::int64_t>(step_ms_, left.count()));
            set_timeouts(request_, std::max(ms, 1));
            in_call_ = true;
            close_on_time_ = close_on_time;
        }
        const bool ok = call(request_);
        std::lock_guard lock(mutex_);
        in_call_ = false;
        if (closed_ || why_ == Why::cancel || !ok) {
            return error(failure);
        }
        return HttpError::none;
    }

  private:
    HttpError error(HttpError failure) const {
        return why_ == Why::cancel ? HttpError::cancelled : failure;
    }
    void end_locked(Why why) {
        if (done_ || why_ != Why::none) {
            return;
        }
        why_ = why;
        if (in_call_) {
            set_timeouts(request_, 1);
            if (why == Why::cancel || close_on_time_) {
                WinHttpCloseHandle(request_);
                closed_ = true;
            }
        }
    }

    HINTERNET request_;
    int step_ms_;
    Clock::time_point deadline_;
    HttpCancel* cancel_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    bool in_call_ = false;
    bool close_on_time_ = true;
    bool closed_ = false;
    Why why_ = Why::none;
    std::thread timer_;
};

}  // namespace

HttpResponse http_exchange(const HttpRequest& request) {
    HttpResponse response;
    if (request.cancel != nullptr && request.cancel->cancelled()) {
        response.error = HttpError::cancelled;
        return response;
    }
    if (!WinHttpCheckPlatform()) {
        response.error = HttpError::unsupported;
        return response;
    }
    std::wstring url = detail::to_wide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0) {
        response.error = HttpError::bad_url;
        return response;
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
    object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (parts.dwUrlPathLength == 0) {
        object.insert(0, L"/");
    }

    // The proxy serves the request's own scheme (an https request tunnels through it). The
    // bare "host:port" form does that for both schemes; a scheme-tagged list ("http=...") is
    // not read by every WinHTTP (Wine's takes the tag for part of the host name).
    const std::wstring proxy_name = detail::to_wide(request.proxy);
    Handle session(WinHttpOpen(
        nullptr,
        proxy_name.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
        proxy_name.empty() ? WINHTTP_NO_PROXY_NAME : proxy_name.c_str(), WINHTTP_NO_PROXY_BYPASS,
        0));
    if (!session) {
        response.error = HttpError::session;
        return response;
    }
    Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        response.error = HttpError::connection;
        return response;
    }
    const std::wstring verb = detail::to_wide(request.method);
    Handle opened(WinHttpOpenRequest(connection.get(), verb.c_str(), object.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     secure ? WINHTTP_FLAG_SECURE : 0));
    if (!opened) {
        response.error = HttpError::request;
        return response;
    }
    const int timeout = request.timeout_ms > 0 ? request.timeout_ms : 30000;
    const int total = request.total_timeout_ms > 0 ? request.total_timeout_ms : timeout;
    Watch watch(opened.get(), timeout, total, request.cancel);
    HINTERNET const request_handle = opened.release();  // owned by the watch from here on
    // The wait for the response's headers has a limit of its own (90 s by default).
    if (!set_timeouts(request_handle, timeout)) {
        response.error = HttpError::timeouts;
        return response;
    }
    if (!request.user.empty() && !request.password.empty()) {
        const std::wstring user = detail::to_wide(request.user);
        const std::wstring password = detail::to_wide(request.password);
        if (!WinHttpSetCredentials(request_handle, WINHTTP_AUTH_TARGET_SERVER,
                                   WINHTTP_AUTH_SCHEME_BASIC, user.c_str(), password.c_str(),
                                   nullptr)) {
            response.error = HttpError::credentials;
            return response;
        }
    }
    if (!request.proxy_user.empty() && !request.proxy_password.empty()) {
        const std::wstring user = detail::to_wide(request.proxy_user);
        const std::wstring password = detail::to_wide(request.proxy_password);
        if (!WinHttpSetCredentials(request_handle, WINHTTP_AUTH_TARGET_PROXY,
                                   WINHTTP_AUTH_SCHEME_BASIC, user.c_str(), password.c_str(),
                                   nullptr)) {
            response.error = HttpError::credentials;
            return response;
        }
    }
    const bool cookies_set =
        request.stack_cookies
            ? set_option(request_handle, WINHTTP_OPTION_ENABLE_FEATURE, 1)
            : set_option(request_handle, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES);
    if (!cookies_set) {
        response.error = HttpError::cookie_option;
        return response;
    }
    if (!request.follow_redirects &&
        !set_option(request_handle, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS)) {
        response.error = HttpError::redirect_option;
        return response;
    }
    if (!request.headers.empty()) {
        const std::wstring headers = detail::to_wide(request.headers);
        if (!WinHttpAddRequestHeaders(request_handle, headers.c_str(),
                                      static_cast<DWORD>(headers.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            response.error = HttpError::headers;
            return response;
        }
    }
    void* body =
        request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
    const auto body_size = static_cast<DWORD>(request.body.size());
    response.error = watch.run(HttpError::send, false, [&](HINTERNET h) {
        return WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size, body_size,
                                  0) != FALSE;
    });
    if (response.error == HttpError::none) {
        response.error = watch.run(HttpError::receive, true, [](HINTERNET h) {
            return WinHttpReceiveResponse(h, nullptr) != FALSE;
        });
    }
    if (response.error != HttpError::none) {
        return response;
    }

    // The final response's header block, judged before its body is read.
    DWORD size = 0;
    WinHttpQueryHeaders(request_handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                        WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring block(size / sizeof(wchar_t) + 1, L'\0');
    DWORD block_size = static_cast<DWORD>(block.size() * sizeof(wchar_t));
    if (size == 0 || !WinHttpQueryHeaders(request_handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                          WINHTTP_HEADER_NAME_BY_INDEX, block.data(), &block_size,
                                          WINHTTP_NO_HEADER_INDEX)) {
        response.error = HttpError::receive;
        return response;
    }
    block.resize(block_size / sizeof(wchar_t));
    response.headers = detail::from_wide(block);
    const detail::BodyPlan plan =
        detail::plan_body(response.headers, request.method, request.body_limit);
    if (plan.error != HttpError::none) {
        response.error = plan.error;
        if (plan.error == HttpError::receive) {
            response.headers.clear();
        }
        return response;
    }

    // Streaming: the status and the announced length are known now.
    const bool streaming = static_cast<bool>(request.body_sink);
    HttpProgress progress;
    progress.status = plan.status;
    progress.total = plan.total;
    if (streaming && request.progress && !request.progress(progress)) {
        response.error = HttpError::cancelled;
    }
    std::string piece;
    std::uint64_t received = 0;
    while (response.error == HttpError::none) {
        DWORD available = 0;
        response.error = watch.run(HttpError::read, true, [&available](HINTERNET h) {
            return WinHttpQueryDataAvailable(h, &available) != FALSE;
        });
        if (response.error != HttpError::none || available == 0) {
            break;
        }
        if (request.body_limit > 0 && received + available > request.body_limit) {
            response.error = HttpError::read;
            response.body.clear();  // past the limit nothing is kept
            break;
        }
        std::string& sink = streaming ? piece : response.body;
        const std::size_t start = streaming ? 0 : sink.size();
        sink.resize(start + available);
        DWORD read = 0;
        response.error = watch.run(HttpError::read, true, [&](HINTERNET h) {
            return WinHttpReadData(h, sink.data() + start, available, &read) != FALSE;
        });
        sink.resize(response.error == HttpError::none ? start + read : start);
        received += read;
        if (response.error == HttpError::none && streaming && read > 0) {
            progress.received = received;
            if (!request.body_sink(piece) || (request.progress && !request.progress(progress))) {
                response.error = HttpError::cancelled;
            }
        }
    }
    // A connection closed before the announced length is a failed read, whether or not the
    // stack says so itself.
    if (response.error == HttpError::none) {
        response.error = detail::check_body(plan, received);
    }
    return response;
}

}  // namespace platform
