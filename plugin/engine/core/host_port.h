// The engine's way to the host: the few host functions the stores and the chat engine call.
// In the plug-in the port forwards to the host binding (host_api); tests install a fake.
#pragma once
#include <memory>
#include <string>

namespace engine {

class HostPort {
  public:
    virtual ~HostPort() = default;
    virtual std::string get_all_members() = 0;  // the contact list, five CRLF lines a contact
    virtual std::string get_self_nickname() = 0;
    virtual void change_name(const std::string& chat_id, const std::string& name) = 0;
    virtual void send_text(const std::string& chat_id, const std::string& text) = 0;
    virtual void send_picture(const std::string& chat_id, const std::string& path) = 0;
    virtual void add_friend(const std::string& chat_id, const std::string& ticket) = 0;
};

// The port in use. Until one is installed, a port that does nothing (empty answers).
std::shared_ptr<HostPort> host();
// Installs a port (the frame installs the host binding's at load; tests their fake). Returns the
// previous one so that a test can put it back.
std::shared_ptr<HostPort> install_host(std::shared_ptr<HostPort> port);

}  // namespace engine
