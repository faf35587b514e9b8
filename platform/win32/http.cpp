// HTTP over WinHTTP: no proxy unless one is named (never the system's settings), WinHTTP's own
// cookies only when asked for, basic authentication only.
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <cwchar>
#include <string_view>

#include "platform/win32/wide.h"

namespace platform {

namespace {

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
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    HINTERNET handle_;
};

bool set_option(HINTERNET handle, DWORD option, DWORD value) {
    return WinHttpSetOption(handle, option, &value, sizeof(value)) != FALSE;
}

}  // namespace

HttpResponse http_exchange(const HttpRequest& request) {
    HttpResponse response;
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
    Handle handle(WinHttpOpenRequest(connection.get(), verb.c_str(), object.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) {
        response.error = HttpError::request;
        return response;
    }
    const int timeout = request.timeout_ms > 0 ? request.timeout_ms : 30000;
    // The wait for the response's headers has a limit of its own (90 s by default).
    if (!WinHttpSetTimeouts(handle.get(), timeout, timeout, timeout, timeout) ||
        !set_option(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT,
                    static_cast<DWORD>(timeout))) {
        response.error = HttpError::timeouts;
        return response;
    }
    if (!request.user.empty() && !request.password.empty()) {
        const std::wstring user = detail::to_wide(request.user);
        const std::wstring password = detail::to_wide(request.password);
        if (!WinHttpSetCredentials(handle.get(), WINHTTP_AUTH_TARGET_SERVER,
                                   WINHTTP_AUTH_SCHEME_BASIC, user.c_str(), password.c_str(),
                                   nullptr)) {
            response.error = HttpError::credentials;
            return response;
        }
    }
    if (!request.proxy_user.empty() && !request.proxy_password.empty()) {
        const std::wstring user = detail::to_wide(request.proxy_user);
        const std::wstring password = detail::to_wide(request.proxy_password);
        if (!WinHttpSetCredentials(handle.get(), WINHTTP_AUTH_TARGET_PROXY,
                                   WINHTTP_AUTH_SCHEME_BASIC, user.c_str(), password.c_str(),
                                   nullptr)) {
            response.error = HttpError::credentials;
            return response;
        }
    }
    const bool cookies_set =
        request.stack_cookies
            ? set_option(handle.get(), WINHTTP_OPTION_ENABLE_FEATURE, 1)
            : set_option(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES);
    if (!cookies_set) {
        response.error = HttpError::cookie_option;
        return response;
    }
    if (!request.follow_redirects &&
        !set_option(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS)) {
        response.error = HttpError::redirect_option;
        return response;
    }
    if (!request.headers.empty()) {
        const std::wstring headers = detail::to_wide(request.headers);
        if (!WinHttpAddRequestHeaders(handle.get(), headers.c_str(),
                                      static_cast<DWORD>(headers.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            response.error = HttpError::headers;
            return response;
        }
    }
    void* body =
        request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
    const auto body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, body_size,
                            body_size, 0)) {
        response.error = HttpError::send;
        return response;
    }
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) {
        response.error = HttpError::receive;
        return response;
    }

    // Streaming: the status and the announced length are known now.
    const bool streaming = static_cast<bool>(request.body_sink);
    HttpProgress progress;
    if (streaming) {
        DWORD code = 0;
        DWORD code_size = sizeof(code);
        if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &code, &code_size,
                                WINHTTP_NO_HEADER_INDEX)) {
            progress.status = static_cast<int>(code);
        }
        wchar_t length[32] = {};
        DWORD length_size = sizeof(length);
        if (request.method != "HEAD" &&
            WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH,
                                WINHTTP_HEADER_NAME_BY_INDEX, length, &length_size,
                                WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* end = nullptr;
            const long long value = std::wcstoll(length, &end, 10);
            if (end != length && value >= 0) {
                progress.total = value;
            }
        }
        if (request.progress && !request.progress(progress)) {
            response.error = HttpError::cancelled;
        }
    }
    std::string piece;

    // A failed query or read means the body was cut short.
    while (response.error == HttpError::none) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(handle.get(), &available)) {
            response.error = HttpError::read;
            break;
        }
        if (available == 0) {
            break;
        }
        std::string& sink = streaming ? piece : response.body;
        const std::size_t start = streaming ? 0 : sink.size();
        sink.resize(start + available);
        DWORD read = 0;
        if (!WinHttpReadData(handle.get(), sink.data() + start, available, &read)) {
            sink.resize(start);
            response.error = HttpError::read;
            break;
        }
        sink.resize(start + read);
        if (streaming && read > 0) {
            progress.received += read;
            if (!request.body_sink(piece) || (request.progress && !request.progress(progress))) {
                response.error = HttpError::cancelled;
            }
        }
    }
    const std::uint64_t received_size =
        streaming ? progress.received : static_cast<std::uint64_t>(response.body.size());

    // A connection closed before the announced length counts as a failed read, as it does
    // where the stack reports it itself.
    DWORD announced = 0;
    DWORD announced_size = sizeof(announced);
    if (response.error == HttpError::none && request.method != "HEAD" &&
        WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &announced_size,
                            WINHTTP_NO_HEADER_INDEX) &&
        received_size < announced) {
        DWORD code = 0;
        DWORD code_size = sizeof(code);
        WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &code, &code_size,
                            WINHTTP_NO_HEADER_INDEX);
        if (code != 204 && code != 304) {
            response.error = HttpError::read;
        }
    }

    DWORD size = 0;
    WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        nullptr, &size, WINHTTP_NO_HEADER_INDEX);
    std::wstring block(size / sizeof(wchar_t) + 1, L'\0');
    DWORD block_size = static_cast<DWORD>(block.size() * sizeof(wchar_t));
    if (size > 0 && WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                        WINHTTP_HEADER_NAME_BY_INDEX, block.data(), &block_size,
                                        WINHTTP_NO_HEADER_INDEX)) {
        block.resize(block_size / sizeof(wchar_t));
        response.headers = detail::from_wide(block);
    } else if (response.error == HttpError::none) {
        response.error = HttpError::read;
    }
    return response;
}

}  // namespace platform
