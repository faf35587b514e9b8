// The stand-in host's own state and its answers to the API library: the contact list, the robot
// account's nickname, and the host functions. Every call the plug-in makes is shown through the
// Output; the eight functions the plug-in relies on behave as the host does:
// - get_allMembers: the contact list, five CRLF-ended lines a contact (nickname, type word,
//   chat id, remark, an empty line); get_slef_nikename: the robot's nickname;
// - set_msg_text / set_msg_pic / start / Error: shown, result 1;
// - Add_friend(chat id, text): adds the chat id as a contact when it is not one yet;
// - Change_name(chat id, name): sets that contact's remark (0 when there is no such contact).
// Every other function returns "" or 0. A returned text stays valid until the next call of the
// same function on the same thread. Texts are GBK. Thread-safe.
// The window driver: the plug-in hands over its feed (abi/window_driver.h) through the API
// library; feed_window_line passes a script line to it (false when no plug-in window layer is
// attached) and window_line writes what the plug-in's windows report.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "abi/window_driver.h"
#include "host/output.h"

namespace morvex {

struct Contact {
    std::string id;
    std::string nick;
    std::string remark;  // "（空）" when the contact has none
    std::string type;    // the type word of the contact list
};

class HostState {
  public:
    static HostState& instance();

    void set_output(Output* output);
    void set_contacts(std::vector<Contact> contacts);
    std::vector<Contact> contacts() const;
    void set_self_name(std::string name);
    std::string contact_list_text() const;

    // A host function called through the API library.
    std::uintptr_t call(const char* name, const std::uintptr_t* args, int count);

    // The plug-in's feed (null: detached).
    void attach_window_driver(MorvexUiFeed feed);
    bool has_window_driver() const;
    // Passes one line (UTF-8; null: the end of the script) to the feed; false without a feed.
    // The feed runs outside the state's lock.
    bool feed_window_line(const char* utf8_line);
    // An output line of the plug-in's windows (UTF-8).
    void window_line(const std::string& utf8_line);

  private:
    HostState() = default;

    mutable std::mutex mutex_;
    Output* output_ = nullptr;
    std::vector<Contact> contacts_;
    std::string self_name_;
    MorvexUiFeed window_feed_ = nullptr;
};

}  // namespace morvex
