#include "tests/support/tls_loopback_server.h"

#ifdef _WIN32

#include <cstdlib>

namespace test_support {

// Wine's TLS (Schannel over GnuTLS) cannot act as a server: the servers are native programs that
// tests/common/tls_wine_run starts beside the test program, and only their ports are known here.
struct TlsLoopbackServer::Tls {};

TlsLoopbackServer::TlsLoopbackServer(Certificate certificate, std::string body)
    : body_(std::move(body)) {
    // The certificate asked for chooses which of the two external servers is named.
    const char* name = certificate == Certificate::trusted ? "CARDBOT_TLS_TRUSTED_PORT"
                                                           : "CARDBOT_TLS_FOREIGN_PORT";
    const char* port = std::getenv(name);
    // atoi gives 0 for text with no number, so an unset, empty or non-numeric variable all end in
    // the set-up error below.
    port_ = port != nullptr ? std::atoi(port) : 0;
    if (port_ <= 0) {
        setup_error_ = std::string(name) +
                       " is not set: run the program through tests/common/tls_wine_run, which "
                       "starts its servers";
    }
    // -1 tells the tests that the external servers' answers are not counted.
    answered_ = -1;
}

TlsLoopbackServer::~TlsLoopbackServer() = default;

std::string TlsLoopbackServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
}

}  // namespace test_support

#else

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/support/tls_certificates.h"

namespace test_support {

namespace {

// Waits at most `ms` milliseconds; 50 ms becomes timeval{0, 50000}. This lets serve() look at
// stop_ between waits instead of blocking in accept().
bool readable(int s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, ms * 1000};
    return select(s + 1, &set, nullptr, nullptr, &wait) > 0;
}

std::string response_for(const std::string& body) {
    // Content-Length is the body's byte count ("ok" gives 2); "Connection: close" matches the
    // server closing the socket after this one response.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

struct TlsLoopbackServer::Tls {
    SSL_CTX* context = nullptr;

    ~Tls() {
        if (context != nullptr) {
            SSL_CTX_free(context);
        }
    }

    // Returns "" on success, else the reason, which becomes setup_error_. A length of -1 makes
    // OpenSSL take each PEM text up to its terminating zero.
    std::string set_up(const char* certificate_pem, const char* key_pem) {
        context = SSL_CTX_new(TLS_server_method());
        if (context == nullptr) {
            return "SSL_CTX_new failed";
        }
        BIO* certificate_bio = BIO_new_mem_buf(certificate_pem, -1);
        X509* certificate = PEM_read_bio_X509(certificate_bio, nullptr, nullptr, nullptr);
        BIO_free(certificate_bio);
        BIO* key_bio = BIO_new_mem_buf(key_pem, -1);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
        BIO_free(key_bio);
        // The `&&` chain calls the use functions only when both PEM texts were read; the context
        // keeps its own references to what it takes, so the local copies are freed either way.
        const bool ok = certificate != nullptr && key != nullptr &&
                        SSL_CTX_use_certificate(context, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(context, key) == 1;
        X509_free(certificate);
        EVP_PKEY_free(key);
        return ok ? std::string() : "the server certificate or key cannot be used";
    }

    // True only when the handshake, the reading of the request head and the writing of the whole
    // response all succeed.
    bool exchange(int s, const std::string& response) {
        SSL* ssl = SSL_new(context);
        if (ssl == nullptr) {
            return false;
        }
        timeval limit{10, 0};  // a client that stalls does not hold the server
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        SSL_set_fd(ssl, s);
        bool ok = SSL_accept(ssl) == 1;
        std::string request;
        char buffer[4096];
        // Reads only up to the blank line that ends the request head; a closed connection, an
        // error or the receive time limit ends the loop with ok false.
        while (ok && request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof(buffer));
            ok = n > 0;
            if (ok) {
                request.append(buffer, static_cast<std::size_t>(n));
            }
        }
        // The whole response goes in one SSL_write, and only a write of every byte counts.
        ok = ok && SSL_write(ssl, response.data(), static_cast<int>(response.size())) ==
                       static_cast<int>(response.size());
        if (ok) {
            // The TLS close notice is sent only after a complete exchange; a failed one is freed
            // without it.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        // Clears the error queue a failed handshake leaves behind, for example when the client
        // refuses the certificate, so it cannot show up in later OpenSSL calls on this thread.
        ERR_clear_error();
        return ok;
    }
};

TlsLoopbackServer::TlsLoopbackServer(Certificate certificate, std::string body)
    : body_(std::move(body)), tls_(std::make_unique<Tls>()) {
    // Any failure here is kept; the socket is still opened, so port_ is set even when no thread
    // starts.
    setup_error_ = certificate == Certificate::trusted
                       ? tls_->set_up(tls::kTrustedServerCertificate, tls::kTrustedServerKey)
                       : tls_->set_up(tls::kForeignServerCertificate, tls::kForeignServerKey);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Stored even when socket() fails: -1 is kept as the unsigned value and turns back into -1 in
    // the destructor's check, so it is never closed.
    listener_ = static_cast<std::uintptr_t>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads the chosen one back into
    // `address`.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    // On any failure no thread starts and port_ stays 0.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A certificate error set above is kept over the socket error, so the first cause is
        // reported.
        if (setup_error_.empty()) {
            setup_error_ = "no listening socket on 127.0.0.1";
        }
        return;
    }
    port_ = ntohs(address.sin_port);
    // No thread without a usable certificate: an unserved port gives a client a refused or stalled
    // connection rather than a wrong TLS answer.
    if (setup_error_.empty()) {
        thread_ = std::thread([this] { serve(); });
    }
}

TlsLoopbackServer::~TlsLoopbackServer() {
    // serve() sees the flag at its next 50 ms poll, or once an exchange under way ends, which the
    // 10 s receive limit bounds.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // Skips the -1 kept when socket() failed.
    if (static_cast<int>(listener_) >= 0) {
        close(static_cast<int>(listener_));
    }
}

std::string TlsLoopbackServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
}

void TlsLoopbackServer::serve() {
    const int listener = static_cast<int>(listener_);
    // A failed poll or accept just goes round again, so only stop_ ends the loop.
    while (!stop_) {
        if (!readable(listener, 50)) {
            continue;
        }
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        // One client at a time: each connection is answered and closed before the next accept.
        handle(static_cast<std::uintptr_t>(client));
        close(client);
    }
}

void TlsLoopbackServer::handle(std::uintptr_t client) {
    // A client that rejects the certificate fails the handshake, so nothing is answered and
    // nothing is counted.
    if (tls_->exchange(static_cast<int>(client), response_for(body_))) {
        ++answered_;
    }
}

}  // namespace test_support

#endif
