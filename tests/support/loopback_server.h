// A loopback HTTP server for tests and benchmarks: one thread that accepts connections on
// 127.0.0.1 (a free port), reads one request each, asks the handler for the reply and sends its
// bytes (after a pause, optionally in slow pieces, optionally followed by an endless body or a
// stall), then closes the connection (or resets it). Connections are served one after another.
// Plain sockets (Winsock in the Windows build, started by the server itself). No test contacts
// any other address. Every wait of the server ends at once when it is destroyed.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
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
// of that size with `piece_delay_ms` between them (a slow drip).
// - `endless`: after `bytes`, filler bytes ('x') go on in the same pieces (64 KiB when
//   `piece_bytes` is 0) until the client goes away; `endless_cap` bytes of filler at most, a
//   watchdog for a client that never stops (the connection then closes normally).
// - `hold_ms`: after the last byte the connection stays open, silent, this long or until the
//   client goes away (a stalled server).
// - `reset`: the connection ends with a reset instead of an orderly close (a transfer error).
// - `first_piece`: when above 0, the size of the first piece (say the header block at once,
//   the body then dripped).
struct Reply {
    std::string bytes;
    int delay_ms = 0;
    std::size_t piece_bytes = 0;
    int piece_delay_ms = 0;
    bool endless = false;
    std::uint64_t endless_cap = std::uint64_t{1} << 32;
    int hold_ms = 0;
    bool reset = false;
    std::size_t first_piece = 0;
};

// How the server's side of a connection ended.
enum class Ending {
    sent,         // everything sent (and any hold or endless cap ran out)
    client_left,  // the client closed or reset the connection first
    stopped,      // the server was destroyed meanwhile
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
    // How each answered connection ended, in order; waits (up to `limit`) until `count` ended.
    std::vector<Ending> endings(std::size_t count = 0,
                                std::chrono::milliseconds limit = std::chrono::seconds(60));

  private:
    void serve();
    // The connection's ending; none when no whole request came.
    std::optional<Ending> handle(std::uintptr_t client);
    // Waits `ms`; false when the client left or the server stops first.
    bool pause(int ms, std::uintptr_t client);
    bool send_all(std::uintptr_t client, const char* data, std::size_t size);
    Ending broken() const { return stop_ ? Ending::stopped : Ending::client_left; }

    Handler handler_;
    std::uintptr_t listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Received> received_;
    std::vector<Ending> endings_;
    std::condition_variable ended_;
};

}  // namespace test_support
