/*
 * Answers the API library's host-function calls from one process-wide state guarded by a single
 * mutex. call looks the name up in the shared function table, turns the raw arguments into Values
 * by the entry's argument letters, and shows the call through the current Output. It then answers
 * the few functions it models from the contact list and nickname that script events set.
 * Add_friend and Change_name edit that same list. The output pointer and the window feed are
 * copied under the lock and used outside it, so neither an Output call nor the plug-in's feed runs
 * while the lock is held.
 */
#include "host/host_state.h"

#include <map>

#include "host/host_table.h"

namespace morvex {
namespace {

// Text results, kept per thread and per function until the next call.
const char* keep_text(const std::string& function, std::string text) {
    // Keyed by function name, so each function's slot is overwritten only by its own next call on
    // the same thread. Other functions or threads never move a pointer already handed out.
    thread_local std::map<std::string, std::string> kept;
    std::string& slot = kept[function];
    slot = std::move(text);
    return slot.c_str();
}

// The kept text's address is returned as the integer result that the host table's call signature
// uses.
std::uintptr_t text_result(const std::string& function, std::string text) {
    return reinterpret_cast<std::uintptr_t>(keep_text(function, std::move(text)));
}

}  // namespace

HostState& HostState::instance() {
    static HostState state;
    return state;
}

void HostState::set_output(Output* output) {
    std::lock_guard lock(mutex_);
    output_ = output;
}

void HostState::set_contacts(std::vector<Contact> contacts) {
    std::lock_guard lock(mutex_);
    contacts_ = std::move(contacts);
}

std::vector<Contact> HostState::contacts() const {
    std::lock_guard lock(mutex_);
    return contacts_;
}

void HostState::set_self_name(std::string name) {
    std::lock_guard lock(mutex_);
    self_name_ = std::move(name);
}

std::string HostState::contact_list_text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const Contact& contact : contacts_) {
        text += contact.nick + "\r\n" + contact.type + "\r\n" + contact.id + "\r\n" +
                contact.remark + "\r\n\r\n";
    }
    return text;
}

std::uintptr_t HostState::call(const char* name, const std::uintptr_t* args, int count) {
    // A null name is looked up as the empty name; an unknown name returns 0 without being shown
    // through the Output.
    const HostFunctionEntry* entry = find_host_function(name == nullptr ? "" : name);
    if (entry == nullptr) {
        return 0;
    }
    const std::string function = entry->name;
    std::vector<Value> values;
    // Stops at whichever ends first, the caller's count or the entry's argument letters, so extra
    // arguments are dropped and absent ones are never read. An 'i' keeps the low 32 bits as a
    // signed number (0xFFFFFFFF gives -1); any other letter reads a text pointer.
    for (int i = 0; i < count && entry->args[i] != '\0'; ++i) {
        if (entry->args[i] == 'i') {
            values.push_back(
                Value::of_number(static_cast<std::int32_t>(static_cast<std::uint32_t>(args[i]))));
        } else if (const char* text = reinterpret_cast<const char*>(args[i]); text != nullptr) {
            values.push_back(Value::of_text(text));
        } else {
            values.push_back(Value::null());
        }
    }
    Output* output;
    {
        std::lock_guard lock(mutex_);
        output = output_;
    }
    if (output != nullptr) {
        output->api_call(function, values);
    }
    // An argument past the end reads as the empty text.
    auto text_arg = [&values](std::size_t index) {
        return index < values.size() ? values[index].text : std::string();
    };

    if (function == "get_allMembers") {
        return text_result(function, contact_list_text());
    }
    if (function == "get_slef_nikename") {
        std::string self;
        {
            std::lock_guard lock(mutex_);
            self = self_name_;
        }
        return text_result(function, std::move(self));
    }
    if (function == "start" || function == "Error" || function == "set_msg_text" ||
        function == "set_msg_pic") {
        return 1;
    }
    if (function == "Add_friend") {
        // An empty id gives 0. An id already listed gives 1 with no change. A new one is added
        // with the id as its nickname too.
        const std::string id = text_arg(0);
        if (id.empty()) {
            return 0;
        }
        std::lock_guard lock(mutex_);
        for (const Contact& contact : contacts_) {
            if (contact.id == id) {
                return 1;
            }
        }
        contacts_.push_back(Contact{id, id, "（空）", "好友"});
        return 1;
    }
    if (function == "Change_name") {
        const std::string id = text_arg(0);
        std::lock_guard lock(mutex_);
        for (Contact& contact : contacts_) {
            if (contact.id == id) {
                // Only the first contact with that id changes; an empty or missing name resets the
                // remark to the default.
                contact.remark = text_arg(1).empty() ? std::string("（空）") : text_arg(1);
                return 1;
            }
        }
        return 0;
    }
    // Text-returning functions get a pointer to a kept empty text rather than null.
    if (entry->returns_text) {
        return text_result(function, std::string());
    }
    return 0;
}

void HostState::attach_window_driver(MorvexUiFeed feed) {
    std::lock_guard lock(mutex_);
    window_feed_ = feed;
}

bool HostState::has_window_driver() const {
    std::lock_guard lock(mutex_);
    return window_feed_ != nullptr;
}

bool HostState::feed_window_line(const char* utf8_line) {
    MorvexUiFeed feed;
    {
        std::lock_guard lock(mutex_);
        feed = window_feed_;
    }
    if (feed == nullptr) {
        return false;
    }
    // Called with the lock released, so a feed that reaches window_line or call, which both take
    // the non-recursive mutex, cannot deadlock.
    feed(utf8_line);
    return true;
}

void HostState::window_line(const std::string& utf8_line) {
    Output* output;
    {
        std::lock_guard lock(mutex_);
        output = output_;
    }
    if (output != nullptr) {
        output->window_line(utf8_line);
    }
}

}  // namespace morvex
