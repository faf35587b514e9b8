#include "tests/support/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
inline void close_socket(Socket s) {
    closesocket(s);
}
// Client sockets are made non-blocking, so recv and send return at once and a would-block result
// is told apart by would_block.
inline void set_nonblocking(Socket s) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
}
inline bool would_block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
using Socket = int;
constexpr Socket kNoSocket = -1;
inline void close_socket(Socket s) {
    close(s);
}
inline void set_nonblocking(Socket s) {
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
}
inline bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
#endif

namespace test_support {

namespace {

#ifdef _WIN32
// Windows has no MSG_NOSIGNAL, so sends there use no flags.
constexpr int kSendFlags = 0;
// Started through a function-local static in the constructor, so Winsock starts once per process
// and is cleaned up at exit.
struct WinsockUp {
    WinsockUp() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUp() { WSACleanup(); }
};
#else
constexpr int kSendFlags = MSG_NOSIGNAL;  // a client that went away is no reason to die
#endif

Socket as_socket(std::uintptr_t s) {
    return static_cast<Socket>(s);
}

// Waits up to ms for the socket to be readable. That includes a peer that has closed, after which
// recv returns 0. The wait is put entirely in microseconds, so callers pass under 1000 ms; the
// ones here pass 10 to 50.
bool readable(Socket s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, ms * 1000};
    return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &wait) > 0;
}

bool writable(Socket s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, ms * 1000};
    return select(static_cast<int>(s) + 1, nullptr, &set, nullptr, &wait) > 0;
}

}  // namespace

std::string header_value(const std::string& head, const std::string& name) {
    std::size_t pos = 0;
    while (pos < head.size()) {
        const std::size_t end = head.find("\r\n", pos);
        const std::string line = head.substr(pos, end - pos);
        // Requiring the line to be longer than the name keeps line[name.size()] in bounds.
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (std::size_t i = 0; i < name.size(); ++i) {
                same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                   std::tolower(static_cast<unsigned char>(name[i]));
            }
            if (same) {
                std::size_t value = name.size() + 1;
                while (value < line.size() && line[value] == ' ')
                    ++value;
                return line.substr(value);
            }
        }
        // A last line without CRLF is still checked before the loop ends.
        if (end == std::string::npos)
            break;
        pos = end + 2;
    }
    return "<none>";
}

// `extra` must be whole header lines, each ending in CRLF, because the blank line follows it
// directly. E.g. ok("hi", "") gives "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection:
// close\r\n\r\nhi".
std::string ok(const std::string& body, const std::string& extra) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// The flag is set under the lock and waiters are notified after it is released. wait's predicate
// makes a wait after open return at once, and the gate never closes again.
void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
}

bool Gate::is_open() {
    std::lock_guard lock(mutex_);
    return open_;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
#ifdef _WIN32
    static WinsockUp winsock;
#endif
    const Socket listener = socket(AF_INET, SOCK_STREAM, 0);
    listener_ = static_cast<std::uintptr_t>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back into port_.
    address.sin_port = 0;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener, 8);
    socklen_t length = sizeof(address);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread is started last, after listener_ and port_ are set, since serve and url read
    // them.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // stop_ is set before join, and serve sees it within about 50 ms. The listener is closed only
    // after the thread has ended, so serve never uses a closed socket.
    stop_ = true;
    thread_.join();
    close_socket(as_socket(listener_));
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://" + authority() + path;
}

std::string LoopbackServer::authority() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::vector<Ending> LoopbackServer::endings(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Waits up to limit for at least count endings, then returns whatever is there, possibly
    // fewer.
    ended_.wait_for(lock, limit, [&] { return endings_.size() >= count; });
    return endings_;
}

std::vector<Received> LoopbackServer::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

Received LoopbackServer::last() {
    std::lock_guard lock(mutex_);
    return received_.empty() ? Received{} : received_.back();
}

void LoopbackServer::serve() {
    const Socket listener = as_socket(listener_);
    // One connection at a time: the next accept waits until handle returns and the client is
    // closed. An ending is recorded only when handle gives one; a client that leaves before a full
    // request, or a stop while reading, records nothing.
    while (!stop_) {
        if (!readable(listener, 50))
            continue;
        const Socket client = accept(listener, nullptr, nullptr);
        if (client == kNoSocket)
            continue;
        set_nonblocking(client);
        const std::optional<Ending> ending = handle(static_cast<std::uintptr_t>(client));
        close_socket(client);
        if (ending) {
            std::lock_guard lock(mutex_);
            endings_.push_back(*ending);
            ended_.notify_all();
        }
    }
}

// Waits up to ms while reading and dropping anything the client sends, which is how a close is
// noticed. Returns false when the client closed or reset, or when stop_ was set.
bool LoopbackServer::pause(int ms, std::uintptr_t client_handle) {
    const Socket client = as_socket(client_handle);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
        if (readable(client, 20)) {
            char bytes[256];
            // A readable socket whose recv would block is not treated as a close; the wait goes
            // on.
            const int got = static_cast<int>(recv(client, bytes, sizeof(bytes), 0));
            if (got == 0 || (got < 0 && !would_block())) {
                return false;  // the client closed or reset the connection
            }
        }
    }
    return !stop_;
}

// Sends in chunks of at most 64 KiB. On would-block it waits up to 50 ms to become writable and
// retries. A zero result, a real error or a stop gives false.
bool LoopbackServer::send_all(std::uintptr_t client_handle, const char* data, std::size_t size) {
    const Socket client = as_socket(client_handle);
    for (std::size_t sent = 0; sent < size;) {
        if (stop_) {
            return false;
        }
        const int n = static_cast<int>(
            send(client, data + sent, static_cast<int>(std::min<std::size_t>(size - sent, 65536)),
                 kSendFlags));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && would_block()) {
            writable(client, 50);
        } else {
            return false;  // the client went away
        }
    }
    return true;
}

std::optional<Ending> LoopbackServer::handle(std::uintptr_t client_handle) {
    const Socket client = as_socket(client_handle);
    std::string data;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    std::size_t wanted = 0;
    while (!stop_) {
        // Reading ends once the head, its blank line and wanted body bytes have arrived. E.g. a
        // blank line found at 40 with Content-Length 10 needs 40 + 4 + 10 = 54 bytes; a request
        // without Content-Length needs no body.
        if (head_end != std::string::npos && data.size() >= head_end + 4 + wanted)
            break;
        if (!readable(client, 50))
            continue;
        const int got = static_cast<int>(recv(client, buffer, sizeof(buffer), 0));
        if (got <= 0)
            return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(got));
        // The head is parsed only once, when the blank line first appears in the data read so far.
        if (head_end == std::string::npos &&
            (head_end = data.find("\r\n\r\n")) != std::string::npos) {
            const std::string length = header_value(data.substr(0, head_end + 2), "Content-Length");
            // A Content-Length that is not a number reads as 0 through strtoul.
            wanted = length == "<none>" ? 0 : std::strtoul(length.c_str(), nullptr, 10);
        }
    }
    if (head_end == std::string::npos)
        return std::nullopt;
    Received request;
    const std::size_t line_end = data.find("\r\n");
    request.request_line = data.substr(0, line_end);
    // The head excludes the request line but keeps the CRLF of its last header line. Bytes past
    // the wanted body are dropped by the substr below.
    request.head = data.substr(line_end + 2, head_end + 2 - (line_end + 2));
    request.body = data.substr(head_end + 4, wanted);
    {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
    }
    // The request is recorded before the handler runs, so received() shows it while the handler is
    // still working. The handler is called on the server thread without the lock.
    const Reply reply = handler_(request);
    if (reply.delay_ms > 0 && !pause(reply.delay_ms, client_handle)) {
        return broken();
    }
    // piece_bytes 0 sends the reply in one piece, and first_piece sets only the first piece's
    // size. E.g. 10 bytes with first_piece 3 and piece_bytes 4 go as 3, 4, 3. piece_delay_ms is
    // paused between pieces, not before the first.
    const std::size_t piece = reply.piece_bytes > 0 ? reply.piece_bytes : reply.bytes.size();
    for (std::size_t sent = 0; sent < reply.bytes.size();) {
        if (sent > 0 && reply.piece_delay_ms > 0 && !pause(reply.piece_delay_ms, client_handle)) {
            return broken();
        }
        const std::size_t size =
            std::min(sent == 0 && reply.first_piece > 0 ? reply.first_piece : piece,
                     reply.bytes.size() - sent);
        if (!send_all(client_handle, reply.bytes.data() + sent, size)) {
            return broken();
        }
        sent += size;
    }
    // After the reply bytes, chunks of 'x' follow until endless_cap bytes, each sized piece_bytes
    // or else 64 KiB, with the piece delay before every chunk. E.g. a cap of 100000 with
    // piece_bytes 0 sends 65536 then 34464.
    if (reply.endless) {
        const std::string filler(reply.piece_bytes > 0 ? reply.piece_bytes : 65536, 'x');
        for (std::uint64_t sent = 0; sent < reply.endless_cap;) {
            if (reply.piece_delay_ms > 0 && !pause(reply.piece_delay_ms, client_handle)) {
                return broken();
            }
            const auto size = static_cast<std::size_t>(
                std::min<std::uint64_t>(filler.size(), reply.endless_cap - sent));
            if (!send_all(client_handle, filler.data(), size)) {
                return broken();
            }
            sent += size;
        }
    }
    // The hold comes after everything is sent and still watches for the client closing.
    if (reply.hold_ms > 0 && !pause(reply.hold_ms, client_handle)) {
        return broken();
    }
    if (reply.reset) {
        // Linger on with a zero timeout makes the caller's close_socket send a reset instead of an
        // orderly close.
        linger hard{};
        hard.l_onoff = 1;
        hard.l_linger = 0;
        setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                   sizeof(hard));
        return Ending::sent;  // the close that follows resets the connection
    }
#ifdef _WIN32
    shutdown(client, SD_SEND);
#else
    // The half-close signals end of data while the socket stays readable. The drain then reads
    // until end of stream, an error, 20 reads, or 10 ms without data.
    shutdown(client, SHUT_WR);
#endif
    // Let the client read everything before the socket goes.
    for (int i = 0; i < 20 && readable(client, 10); ++i) {
        if (recv(client, buffer, sizeof(buffer), 0) <= 0)
            break;
    }
    return Ending::sent;
}

}  // namespace test_support
