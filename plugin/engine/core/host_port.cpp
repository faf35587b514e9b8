/*
 * Keeps the process-wide host port in an atomic shared pointer that starts as a do-nothing port.
 * host() loads it; install_host swaps in another and falls back to the do-nothing port for null,
 * so no caller ever receives an empty pointer.
 */
#include "plugin/engine/core/host_port.h"

#include <atomic>

namespace engine {
namespace {

class SilentHost final : public HostPort {
  public:
    std::string get_all_members() override { return {}; }
    std::string get_self_nickname() override { return {}; }
    void change_name(const std::string&, const std::string&) override {}
    void send_text(const std::string&, const std::string&) override {}
    void send_picture(const std::string&, const std::string&) override {}
    void add_friend(const std::string&, const std::string&) override {}
};

// A function-local static, built on first use, so host() works before anything is installed.
std::atomic<std::shared_ptr<HostPort>>& current() {
    static std::atomic<std::shared_ptr<HostPort>> port{std::make_shared<SilentHost>()};
    return port;
}

}  // namespace

std::shared_ptr<HostPort> host() {
    return current().load();
}

std::shared_ptr<HostPort> install_host(std::shared_ptr<HostPort> port) {
    if (!port)
        port = std::make_shared<SilentHost>();
    return current().exchange(std::move(port));
}

}  // namespace engine
