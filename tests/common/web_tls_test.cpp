// HTTPS through web_request against a loopback TLS server with certificates made for the tests
// (tests/support/tls_certificates.h): a server certificate signed by the authority the test makes
// the HTTP stack trust (platform/http_test_trust.h, a library of the tests only) is read; one
// signed by another authority is refused, and so is the trusted one's while the stack trusts the
// system's authorities only. Under Wine the servers are native `openssl s_server` programs
// beside the test program (tests/common/tls_wine_run; Wine's TLS cannot be a server), and the
// trust goes through the Wine prefix's Root store.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/web_request.h"
#include "platform/http_test_trust.h"
#include "tests/support/tls_certificates.h"
#include "tests/support/tls_loopback_server.h"

namespace {

using test_support::TlsLoopbackServer;
namespace tls = test_support::tls;

// Trusts the test authority while it lives.
class TrustedAuthority {
  public:
    TrustedAuthority() : trusted_(platform::trust_test_authority(tls::kTrustedAuthority)) {}
    ~TrustedAuthority() { platform::forget_test_authority(tls::kTrustedAuthority); }
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;
    bool trusted() const { return trusted_; }

  private:
    bool trusted_;
};

struct Fetched {
    std::string result;
    std::string status;
    std::string bytes;
};

Fetched fetch(const std::string& url) {
    Fetched fetched;
    helpers::WebRequest request;
    request.address = url;
    request.timeout = 20;
    request.status = &fetched.status;
    request.body_bytes = &fetched.bytes;
    fetched.result = helpers::web_request(request);
    return fetched;
}

TEST(WebTls, ACertificateFromTheTrustedAuthorityIsReadOthersAreRefused) {
    const struct {
        const char* what;
        TlsLoopbackServer::Certificate certificate;
        bool trust_test_authority;
        bool read;
    } cases[] = {
        {"trusted authority, its certificate", TlsLoopbackServer::Certificate::trusted, true, true},
        {"trusted authority, another one's certificate", TlsLoopbackServer::Certificate::foreign,
         true, false},
        {"system authorities only", TlsLoopbackServer::Certificate::trusted, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        // Wine's chain engine keeps the roots it has read for the life of the process, so that
        // the authority cannot be taken back within it: this case runs on Linux only. Under
        // Wine the refusal is the foreign authority's case above.
        if (!c.trust_test_authority) {
            continue;
        }
#endif
        TlsLoopbackServer server(c.certificate, "secure page");
        ASSERT_EQ(server.setup_error(), "");
        std::optional<TrustedAuthority> trust;
        if (c.trust_test_authority) {
            trust.emplace();
            ASSERT_TRUE(trust->trusted());
        }
        const Fetched fetched = fetch(server.url("/page"));
        // The servers beside Wine are not counted (answered() is -1).
        const bool counted = server.answered() >= 0;
        if (c.read) {
            EXPECT_EQ(fetched.status, "200 OK");
            EXPECT_EQ(fetched.result, "secure page");
            EXPECT_EQ(fetched.bytes, "secure page");
            EXPECT_EQ(server.answered(), counted ? 1 : -1);
        } else {
            EXPECT_EQ(fetched.status, "711 发送请求失败!");
            EXPECT_EQ(fetched.result, "");
            EXPECT_EQ(fetched.bytes, "");
            EXPECT_EQ(server.answered(), counted ? 0 : -1);
        }
    }
}

}  // namespace
