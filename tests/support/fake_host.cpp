// The recording host port of the tests.
#include "tests/support/fake_host.h"

namespace test_support {

// Prints a send as "text <chat id> [<text>]" or "picture <chat id> [<path>]", so that gtest
// failures comparing vectors of Sent show readable values.
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    return out << (sent.picture ? "picture " : "text ") << sent.chat_id << " [" << sent.text << "]";
}

// Builds one contact entry of five CRLF-terminated lines, e.g. member("wxid_a", "bob") gives
// "nick\r\nalias\r\nwxid_a\r\nbob\r\nextra\r\n"; appended entries form the list that
// get_all_members answers.
std::string member(std::string_view chat_id, std::string_view remark) {
    return "nick\r\nalias\r\n" + std::string(chat_id) + "\r\n" + std::string(remark) +
           "\r\nextra\r\n";
}

// ---------------------------------------------------------------------------------------------
// FakeHost

std::string FakeHost::get_all_members() {
    // The handler is copied under the lock and run after it is released, so it may call back into
    // the engine or block without holding mutex_. The members are read only afterwards, so a
    // handler that calls set_members or add_member changes this very answer.
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handler = on_members_;
    }
    if (handler) {
        handler();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return members_;
}

std::string FakeHost::get_self_nickname() {
    std::lock_guard<std::mutex> lock(mutex_);
    return self_nickname_;
}

void FakeHost::change_name(const std::string& chat_id, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    renamed_.emplace_back(chat_id, name);
}

void FakeHost::send_text(const std::string& chat_id, const std::string& text) {
    record({chat_id, text, false});
}

void FakeHost::send_picture(const std::string& chat_id, const std::string& path) {
    record({chat_id, path, true});
}

void FakeHost::add_friend(const std::string& chat_id, const std::string& ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    friends_.emplace_back(chat_id, ticket);
}

// Under one lock, the send is kept (when keep_sends_ allows), the total is raised and the handler
// is copied. The count rises even when sends are not kept, so wait_for_sends still works in long
// runs. Waiters are woken before the handler runs, and the handler gets this send's 1-based place
// outside the lock.
void FakeHost::record(Sent sent) {
    std::size_t count = 0;
    std::function<void(const Sent&, std::size_t)> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (keep_sends_) {
            sent_.push_back(sent);
        }
        count = ++send_count_;
        handler = on_send_;
    }
    sent_changed_.notify_all();
    if (handler) {
        handler(sent, count);
    }
}

void FakeHost::set_members(std::string members) {
    std::lock_guard<std::mutex> lock(mutex_);
    members_ = std::move(members);
}

void FakeHost::add_member(std::string_view chat_id, std::string_view remark) {
    std::lock_guard<std::mutex> lock(mutex_);
    members_ += member(chat_id, remark);
}

void FakeHost::set_self_nickname(std::string nickname) {
    std::lock_guard<std::mutex> lock(mutex_);
    self_nickname_ = std::move(nickname);
}

void FakeHost::set_on_send(std::function<void(const Sent&, std::size_t)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_send_ = std::move(handler);
}

void FakeHost::set_on_members(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_members_ = std::move(handler);
}

void FakeHost::set_keep_sends(bool keep) {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_sends_ = keep;
}

std::vector<Sent> FakeHost::sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

std::vector<Sent> FakeHost::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // std::exchange hands back the kept sends and leaves sent_ empty. send_count_ is not reset, so
    // later wait_for_sends counts still include the taken sends.
    return std::exchange(sent_, {});
}

std::vector<std::string> FakeHost::take_texts(std::string_view chat_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    std::vector<Sent> rest;
    // Splits sent_ in one pass. Every send to chat_id is moved out, including a picture, whose
    // path then appears among the texts. The sends to other chats keep their order.
    for (Sent& sent : sent_) {
        if (sent.chat_id == chat_id) {
            texts.push_back(std::move(sent.text));
        } else {
            rest.push_back(std::move(sent));
        }
    }
    sent_ = std::move(rest);
    return texts;
}

bool FakeHost::wait_for_sends(std::size_t count, std::chrono::milliseconds patience) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting and again on each wake, so a count already reached
    // returns true at once. False means patience ran out with fewer sends made in all.
    return sent_changed_.wait_for(lock, patience, [&] { return send_count_ >= count; });
}

std::vector<std::pair<std::string, std::string>> FakeHost::renamed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return renamed_;
}

std::vector<std::pair<std::string, std::string>> FakeHost::friends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return friends_;
}

}  // namespace test_support
