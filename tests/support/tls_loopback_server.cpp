#include "tests/support/tls_loopback_server.h"

#include <cstring>
#include <vector>

#include "tests/support/tls_certificates.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h.
#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
inline void close_socket(Socket s) {
    closesocket(s);
}
constexpr int kSendFlags = 0;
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
using Socket = int;
constexpr Socket kNoSocket = -1;
inline void close_socket(Socket s) {
    close(s);
}
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

namespace test_support {

namespace {

Socket as_socket(std::uintptr_t s) {
    return static_cast<Socket>(s);
}

bool readable(Socket s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{0, ms * 1000};
    return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &wait) > 0;
}

#ifdef _WIN32
bool send_all(Socket s, const char* data, std::size_t size) {
    while (size > 0) {
        const int n = static_cast<int>(send(s, data, static_cast<int>(size), kSendFlags));
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Bytes from the socket appended to `into`; false when the peer closed or nothing came in ten
// seconds (a client that stalls does not hold the server).
bool receive_more(Socket s, std::string& into) {
    if (!readable(s, 10000)) {
        return false;
    }
    char buffer[16384];
    const int n = static_cast<int>(recv(s, buffer, sizeof(buffer), 0));
    if (n <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}
#endif

std::string response_for(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

#ifdef _WIN32

struct TlsLoopbackServer::Tls {
    HCERTSTORE store = nullptr;
    PCCERT_CONTEXT certificate = nullptr;
    CredHandle credentials{};
    bool have_credentials = false;

    ~Tls() {
        if (have_credentials) {
            FreeCredentialsHandle(&credentials);
        }
        if (certificate != nullptr) {
            CertFreeCertificateContext(certificate);
        }
        if (store != nullptr) {
            CertCloseStore(store, 0);
        }
    }

    std::string set_up(const char* pkcs12_base64) {
        DWORD size = 0;
        if (!CryptStringToBinaryA(pkcs12_base64, 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                                  nullptr)) {
            return "the PKCS #12 text cannot be read";
        }
        std::vector<BYTE> bytes(size);
        CryptStringToBinaryA(pkcs12_base64, 0, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr,
                             nullptr);
        CRYPT_DATA_BLOB blob{size, bytes.data()};
        store = PFXImportCertStore(&blob, L"", CRYPT_EXPORTABLE | CRYPT_USER_KEYSET);
        if (store == nullptr) {
            return "PFXImportCertStore failed: " + std::to_string(GetLastError());
        }
        certificate = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_ANY,
                                                 nullptr, nullptr);
        if (certificate == nullptr) {
            return "the PKCS #12 holds no certificate";
        }
        SCHANNEL_CRED settings{};
        settings.dwVersion = SCHANNEL_CRED_VERSION;
        settings.cCreds = 1;
        settings.paCred = &certificate;
        TimeStamp expiry;
        const SECURITY_STATUS status =
            AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_INBOUND,
                                      nullptr, &settings, nullptr, nullptr, &credentials, &expiry);
        if (status != SEC_E_OK) {
            return "AcquireCredentialsHandle failed: " + std::to_string(status);
        }
        have_credentials = true;
        return {};
    }

    // The handshake, the request and the answer on one connection; false when any step failed.
    bool exchange(Socket s, const std::string& response) {
        CtxtHandle context{};
        bool have_context = false;
        struct ContextCloser {
            CtxtHandle* context;
            bool* have;
            ~ContextCloser() {
                if (*have) {
                    DeleteSecurityContext(context);
                }
            }
        } closer{&context, &have_context};

        std::string in;
        bool need_bytes = true;
        for (;;) {
            if (need_bytes && !receive_more(s, in)) {
                return false;
            }
            SecBuffer input[2] = {
                {static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc input_desc{SECBUFFER_VERSION, 2, input};
            SecBuffer output{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc output_desc{SECBUFFER_VERSION, 1, &output};
            ULONG attributes = 0;
            const SECURITY_STATUS status = AcceptSecurityContext(
                &credentials, have_context ? &context : nullptr, &input_desc,
                ASC_REQ_ALLOCATE_MEMORY | ASC_REQ_STREAM | ASC_REQ_CONFIDENTIALITY |
                    ASC_REQ_REPLAY_DETECT | ASC_REQ_SEQUENCE_DETECT,
                0, &context, &output_desc, &attributes, nullptr);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                need_bytes = true;
                continue;
            }
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
                return false;
            }
            have_context = true;
            if (output.pvBuffer != nullptr) {
                const bool sent =
                    send_all(s, static_cast<const char*>(output.pvBuffer), output.cbBuffer);
                FreeContextBuffer(output.pvBuffer);
                if (!sent) {
                    return false;
                }
            }
            in = input[1].BufferType == SECBUFFER_EXTRA ? in.substr(in.size() - input[1].cbBuffer)
                                                        : std::string();
            if (status == SEC_E_OK) {
                break;
            }
            need_bytes = in.empty();
        }

        SecPkgContext_StreamSizes sizes{};
        if (QueryContextAttributesA(&context, SECPKG_ATTR_STREAM_SIZES, &sizes) != SEC_E_OK) {
            return false;
        }
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (in.empty() && !receive_more(s, in)) {
                return false;
            }
            SecBuffer parts[4] = {
                {static_cast<unsigned long>(in.size()), SECBUFFER_DATA, in.data()},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc parts_desc{SECBUFFER_VERSION, 4, parts};
            const SECURITY_STATUS status = DecryptMessage(&context, &parts_desc, 0, nullptr);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (!receive_more(s, in)) {
                    return false;
                }
                continue;
            }
            if (status != SEC_E_OK) {
                return false;
            }
            std::string extra;
            for (const SecBuffer& part : parts) {
                if (part.BufferType == SECBUFFER_DATA) {
                    request.append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
                } else if (part.BufferType == SECBUFFER_EXTRA) {
                    extra.assign(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
                }
            }
            in = extra;
        }

        std::vector<char> record(sizes.cbHeader + response.size() + sizes.cbTrailer);
        std::memcpy(record.data() + sizes.cbHeader, response.data(), response.size());
        SecBuffer parts[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                              {static_cast<unsigned long>(response.size()), SECBUFFER_DATA,
                               record.data() + sizes.cbHeader},
                              {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
                               record.data() + sizes.cbHeader + response.size()},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc parts_desc{SECBUFFER_VERSION, 4, parts};
        if (EncryptMessage(&context, 0, &parts_desc, 0) != SEC_E_OK) {
            return false;
        }
        return send_all(s, record.data(),
                        parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer);
    }
};

#else

struct TlsLoopbackServer::Tls {
    SSL_CTX* context = nullptr;

    ~Tls() {
        if (context != nullptr) {
            SSL_CTX_free(context);
        }
    }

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
        const bool ok = certificate != nullptr && key != nullptr &&
                        SSL_CTX_use_certificate(context, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(context, key) == 1;
        X509_free(certificate);
        EVP_PKEY_free(key);
        return ok ? std::string() : "the server certificate or key cannot be used";
    }

    bool exchange(Socket s, const std::string& response) {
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
        while (ok && request.find("\r\n\r\n") == std::string::npos) {
            const int n = SSL_read(ssl, buffer, sizeof(buffer));
            ok = n > 0;
            if (ok) {
                request.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ok = ok && SSL_write(ssl, response.data(), static_cast<int>(response.size())) ==
                       static_cast<int>(response.size());
        if (ok) {
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        ERR_clear_error();
        return ok;
    }
};

#endif

TlsLoopbackServer::TlsLoopbackServer(Certificate certificate, std::string body)
    : body_(std::move(body)), tls_(std::make_unique<Tls>()) {
#ifdef _WIN32
    static const bool winsock_up = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    static_cast<void>(winsock_up);
    setup_error_ = tls_->set_up(certificate == Certificate::trusted ? tls::kTrustedServerPkcs12
                                                                    : tls::kForeignServerPkcs12);
#else
    setup_error_ = certificate == Certificate::trusted
                       ? tls_->set_up(tls::kTrustedServerCertificate, tls::kTrustedServerKey)
                       : tls_->set_up(tls::kForeignServerCertificate, tls::kForeignServerKey);
#endif
    const Socket listener = socket(AF_INET, SOCK_STREAM, 0);
    listener_ = static_cast<std::uintptr_t>(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener == kNoSocket ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (setup_error_.empty()) {
            setup_error_ = "no listening socket on 127.0.0.1";
        }
        return;
    }
    port_ = ntohs(address.sin_port);
    if (setup_error_.empty()) {
        thread_ = std::thread([this] { serve(); });
    }
}

TlsLoopbackServer::~TlsLoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (as_socket(listener_) != kNoSocket) {
        close_socket(as_socket(listener_));
    }
}

std::string TlsLoopbackServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port_) + path;
}

void TlsLoopbackServer::serve() {
    const Socket listener = as_socket(listener_);
    while (!stop_) {
        if (!readable(listener, 50)) {
            continue;
        }
        const Socket client = accept(listener, nullptr, nullptr);
        if (client == kNoSocket) {
            continue;
        }
        handle(static_cast<std::uintptr_t>(client));
        close_socket(client);
    }
}

void TlsLoopbackServer::handle(std::uintptr_t client) {
    if (tls_->exchange(as_socket(client), response_for(body_))) {
        ++answered_;
    }
}

}  // namespace test_support
