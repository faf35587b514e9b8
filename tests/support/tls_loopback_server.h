// A loopback HTTPS server for the TLS tests: one thread that accepts connections on 127.0.0.1 (a
// free port), makes the TLS handshake with one of the test server certificates
// (tests/support/tls_certificates.h), reads one request and answers it with a whole 200 response
// carrying a fixed body, then closes the connection. A client that refuses the certificate
// breaks the exchange off: nothing is answered. Linux: OpenSSL. Windows build: Wine's TLS cannot
// be a server, so tests/common/tls_wine_run starts a native server for each certificate beside
// the program (`openssl s_server`, serving a response with the body as the file "page"), and this
// object only names it. No test contacts any other address.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace test_support {

class TlsLoopbackServer {
  public:
    enum class Certificate {
        trusted,  // signed by the authority a test trusts (tls::kTrustedAuthority)
        foreign,  // signed by the authority no test trusts
    };

    TlsLoopbackServer(Certificate certificate, std::string body);
    ~TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    // Empty when the server listens with its certificate, else why it cannot.
    const std::string& setup_error() const { return setup_error_; }
    // "https://localhost:<port>" + path (the certificates name localhost and 127.0.0.1).
    std::string url(const std::string& path = "/") const;
    // Requests read and answered over TLS; -1 for the native servers beside Wine (not counted).
    int answered() const { return answered_.load(); }

    struct Tls;  // the TLS library's server state

  private:
    void serve();
    void handle(std::uintptr_t client);

    std::string body_;
    std::string setup_error_;
    std::unique_ptr<Tls> tls_;
    std::uintptr_t listener_ = ~std::uintptr_t{0};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace test_support
