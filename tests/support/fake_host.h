// A host port that records what the engine asks of it (the engine's HostPort, installed by the
// shop fixture): every send in order, renames and friend requests, with the contact list and the
// robot's nickname that it answers set by the test. A send may call back into the engine
// (set_on_send), as the real host reports the robot's own sends; so may a request for the contact
// list (set_on_members), or it may stall there until the test lets it go.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/engine/core/host_port.h"

namespace test_support {

// One send the engine asked of the host: a text, or a picture (`text` then holds its path).
struct Sent {
    std::string chat_id;
    std::string text;
    bool picture = false;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& sent);

// One contact of the host's list: five CRLF lines, the chat id third and the remark fourth.
std::string member(std::string_view chat_id, std::string_view remark);

// A host port that records what the engine asks of it. Every member may be called from any
// thread (the engine's workers send from their own).
class FakeHost final : public engine::HostPort {
  public:
    std::string get_all_members() override;
    std::string get_self_nickname() override;
    void change_name(const std::string& chat_id, const std::string& name) override;
    void send_text(const std::string& chat_id, const std::string& text) override;
    void send_picture(const std::string& chat_id, const std::string& path) override;
    void add_friend(const std::string& chat_id, const std::string& ticket) override;

    // The contact list get_all_members answers (empty at first).
    void set_members(std::string members);
    void add_member(std::string_view chat_id, std::string_view remark);
    void set_self_nickname(std::string nickname);
    // Called on the sending thread after each recorded send with the send and the number of sends
    // so far (its place in the order of all sends, from 1), outside the host's lock, so that it
    // may call back into the engine (as the real host reports the robot's own sends).
    void set_on_send(std::function<void(const Sent&, std::size_t)> handler);
    // Called on the asking thread at each get_all_members before it answers, outside the host's
    // lock (it may call back into the engine or wait).
    void set_on_members(std::function<void()> handler);
    // false: sends are counted (and handed to the handler) but not kept, for long runs.
    void set_keep_sends(bool keep);

    // The sends not taken yet, in order.
    std::vector<Sent> sent();
    // The same, forgotten afterwards.
    std::vector<Sent> take();
    // The texts sent to one chat, forgotten afterwards; the sends to other chats stay.
    std::vector<std::string> take_texts(std::string_view chat_id);
    // Waits until `count` sends were made in all (taken ones included); false after `patience`.
    bool wait_for_sends(std::size_t count, std::chrono::milliseconds patience);
    // (chat id, new remark) of every change_name, (chat id, ticket) of every add_friend.
    std::vector<std::pair<std::string, std::string>> renamed();
    std::vector<std::pair<std::string, std::string>> friends();

  private:
    void record(Sent sent);

    std::mutex mutex_;
    std::condition_variable sent_changed_;
    std::string members_;
    std::string self_nickname_;
    std::function<void(const Sent&, std::size_t)> on_send_;
    std::function<void()> on_members_;
    std::vector<Sent> sent_;
    std::size_t send_count_ = 0;
    bool keep_sends_ = true;
    std::vector<std::pair<std::string, std::string>> renamed_;
    std::vector<std::pair<std::string, std::string>> friends_;
};

}  // namespace test_support
