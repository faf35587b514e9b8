// A loopback HTTP server for tests and benchmarks: one thread that accepts connections on
// 127.0.0.1 (a free port), reads one request each, asks the handler for the reply and sends its
// bytes (after a pause, optionally in slow pieces), then closes the connection. Plain sockets
// (Winsock in the Windows build, started by the server itself). No test contacts any other
// address.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct Received {
    std::string request_line;
    std::string head;  // header lines after the request line, CRLF-ended
    std::string body;
};

// What the server sends back: raw bytes, after `delay_ms`; with `piece_bytes` above 0 in pieces
// of that size with `piece_delay_ms` between them.
struct Reply {
    std::string bytes;
    int delay_ms = 0;
    std::size_t piece_bytes = 0;
    int piece_delay_ms = 0;
};

// The value of a header line in `head` (name compared regardless of ASCII case), "<none>" when
// absent.
std::string header_value(const std::string& head, const std::string& name);
// A whole 200 response with Content-Length and "Connection: close"; `extra` header lines
// (CRLF-ended) before the blank line.
std::string ok(const std::string& body, const std::string& extra = "");

// A gate a handler may wait at before it answers: closed until the test opens it (once; for
// good). Not timed: a server that holds its answer until the test has seen what happens
// meanwhile. Open it before the server goes (its thread is joined then).
class Gate {
  public:
    void open();
    void wait();
    bool is_open();

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class LoopbackServer {
  public:
    using Handler = std::function<Reply(const Received&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(const std::string& path = "/") const;
    // "127.0.0.1:<port>"
    std::string authority() const;
    int port() const { return port_; }
    std::vector<Received> received();
    Received last();

  private:
    void serve();
    void handle(std::uintptr_t client);

    Handler handler_;
    std::uintptr_t listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Received> received_;
};

}  // namespace test_support
