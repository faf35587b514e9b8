// Mass messages: the run's state behind one lock, a worker per run and the controls.
#include "plugin/engine/chat/mass_messages.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "common/thread_helpers.h"
#include "plugin/engine/chat/chat_state.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/core/host_port.h"

namespace engine {
namespace {

constexpr std::string_view kMassSection = "群发";
constexpr std::string_view kMassKey = "群发";
constexpr std::string_view kHtmlLineBreak = "</br>";

MassState& mass() {
    return chat_state().mass;
}

std::atomic<std::chrono::milliseconds::rep>& chat_interval_ms() {
    return chat_state().chat_mass_interval_ms;
}

// The mass text as stored, decoded, with "</br>" as line breaks.
std::string read_mass_text() {
    const std::string stored = ini::read_whole(mass_ini(), kMassSection, kMassKey, "");
    const std::string decoded = ini::escape_ini_value(stored, 0, ini::kPluginLineBreakToken);
    return gbk::replace_all(decoded, kHtmlLineBreak, "\r\n");
}

// The worker: one send per contact from the first one not yet sent, a pause between two sends.
// The contact is taken under the state lock and sent after it is released, so that a host that
// stalls in its send, or reports the send back into the plug-in, holds up no other control or
// chat command. A contact counts as sent once it is taken: a pause or stop during its send goes on
// after it, so nobody gets the text twice.
void run_mass_message(const platform::StopToken& token) {
    MassState& state = mass();
    for (;;) {
        std::string chat_id;
        std::string text;
        bool last = false;
        std::chrono::milliseconds interval{};
        {
            std::lock_guard<std::recursive_mutex> lock(state.state);
            if (token.stop_requested() || !state.running) {
                return;
            }
            const std::size_t index = state.sent + 1;
            if (index > state.contacts.size()) {
                return;  // nothing (more) to send; the run stays active until stopped
            }
            chat_id = state.contacts[index - 1].chat_id;
            text = read_mass_text();
            state.sent = index;
            last = index == state.contacts.size();
            interval = state.interval;
        }
        send_plain_text(chat_id, text);
        if (last || token.stop_requested()) {
            return;
        }
        if (!token.wait_for(interval)) {
            return;
        }
    }
}

// Stops the current worker (under the state lock) and hands its handle out for a join.
helpers::ThreadHandle stop_worker(MassState& state) {
    std::lock_guard<std::recursive_mutex> lock(state.state);
    state.running = false;
    helpers::stop_thread(state.worker);
    return state.worker;
}

bool join_worker(const helpers::ThreadHandle& worker, std::chrono::milliseconds timeout) {
    return !worker || worker->join(timeout);
}

// A join bound for a control that waits for an old worker: a send in progress is the only thing
// the worker can be busy with once stopped.
constexpr std::chrono::milliseconds kJoinBound{5000};

// Starts a worker from the current position. Called with the control lock held.
bool start_worker(MassState& state) {
    std::lock_guard<std::recursive_mutex> lock(state.state);
    state.running = true;
    state.worker = helpers::start_thread(
        [](const platform::StopToken& token, int) { run_mass_message(token); }, 0);
    if (!state.worker) {
        state.running = false;
        return false;
    }
    return true;
}

bool store_mass_text(const std::string& text) {
    return ini::write(mass_ini(), kMassSection, kMassKey,
                      ini::escape_ini_value(text, 1, ini::kPluginLineBreakToken))
        .ok();
}

std::vector<RemarkEntry> contacts_from_member_list(const std::string& members) {
    const std::vector<std::string> lines = gbk::split(members, "\r\n");
    std::vector<RemarkEntry> contacts;
    contacts.reserve(lines.size() / 5);
    for (std::size_t first = 0; first + 5 <= lines.size(); first += 5) {
        contacts.push_back({lines[first + 2], lines[first + 3]});
    }
    return contacts;
}

// Stops and joins a running worker, then starts a run of `text` from the first target.
bool start_run(const std::string& text, std::optional<std::chrono::milliseconds> interval,
               bool reload_contacts) {
    MassState& state = mass();
    std::lock_guard<std::mutex> control(state.control);
    join_worker(stop_worker(state), kJoinBound);

    // The host is asked outside the state lock; the new list replaces the old one whole.
    std::optional<std::vector<RemarkEntry>> contacts;
    if (reload_contacts) {
        contacts = contacts_from_member_list(host()->get_all_members());
    }
    {
        std::lock_guard<std::recursive_mutex> lock(state.state);
        if (contacts) {
            state.contacts = std::move(*contacts);
        }
        state.sent = 0;
        if (interval) {
            state.interval = std::max(*interval, std::chrono::milliseconds(1));
        }
    }
    // A text that cannot be stored is not sent at all (the worker would send the old one).
    if (!store_mass_text(text)) {
        return false;
    }
    return start_worker(state);
}

}  // namespace

void set_chat_mass_interval(std::chrono::milliseconds interval) {
    chat_interval_ms().store(std::max<std::chrono::milliseconds::rep>(interval.count(), 1));
}

bool control_mass_message(const std::string& text, bool start) {
    if (start) {
        return start_mass_message(text, std::chrono::milliseconds(chat_interval_ms().load()));
    }
    stop_mass_message();
    return true;
}

bool start_mass_message(const std::string& text, std::chrono::milliseconds interval) {
    return start_run(text, interval, true);
}

bool start_mass_message_to_loaded(const std::string& text) {
    return start_run(text, std::nullopt, false);
}

void set_mass_interval(std::chrono::milliseconds interval) {
    MassState& state = mass();
    std::lock_guard<std::recursive_mutex> lock(state.state);
    state.interval = std::max(interval, std::chrono::milliseconds(1));
}

std::chrono::milliseconds mass_interval() {
    MassState& state = mass();
    std::lock_guard<std::recursive_mutex> lock(state.state);
    return state.interval;
}

void stop_mass_message() {
    MassState& state = mass();
    std::lock_guard<std::mutex> control(state.control);
    stop_worker(state);
}

void load_mass_contacts() {
    std::vector<RemarkEntry> contacts = contacts_from_member_list(host()->get_all_members());
    MassState& state = mass();
    std::lock_guard<std::recursive_mutex> lock(state.state);
    state.contacts = std::move(contacts);
}

std::vector<RemarkEntry> mass_contacts() {
    MassState& state = mass();
    std::lock_guard<std::recursive_mutex> lock(state.state);
    return state.contacts;
}

std::string mass_message_status() {
    MassState& state = mass();
    std::lock_guard<std::recursive_mutex> lock(state.state);
    if (!state.running) {
        return kMassNotStarted;
    }
    const std::size_t count = state.contacts.size();
    const std::size_t sent = std::min(state.sent, count);
    std::string remark = kMassNoContacts;
    if (count > 0) {
        remark = state.contacts[std::max<std::size_t>(sent, 1) - 1].account;
    }
    return remark + "\r\n\r\n已发：" + std::to_string(sent) + "\r\n剩余：" +
           std::to_string(count - sent);
}

namespace {

// Pauses an active run, or resumes one (after storing `resume_text` when given).
bool toggle_run(const std::string* resume_text) {
    MassState& state = mass();
    std::lock_guard<std::mutex> control(state.control);
    {
        std::lock_guard<std::recursive_mutex> lock(state.state);
        if (state.running) {
            stop_worker(state);
            return false;
        }
    }
    // Resume from the first contact not yet sent. The paused worker was told to stop; wait for it
    // so that two workers never overlap.
    helpers::ThreadHandle old;
    {
        std::lock_guard<std::recursive_mutex> lock(state.state);
        old = state.worker;
    }
    join_worker(old, kJoinBound);
    if (resume_text != nullptr && !store_mass_text(*resume_text)) {
        return false;
    }
    return start_worker(state);
}

}  // namespace

bool toggle_mass_message() {
    return toggle_run(nullptr);
}

bool toggle_mass_message(const std::string& resume_text) {
    return toggle_run(&resume_text);
}

bool mass_message_running() {
    MassState& state = mass();
    std::lock_guard<std::recursive_mutex> lock(state.state);
    return state.running;
}

bool stop_mass_messages_and_wait(std::chrono::milliseconds timeout) {
    MassState& state = mass();
    std::lock_guard<std::mutex> control(state.control);
    return join_worker(stop_worker(state), timeout);
}

bool wait_for_mass_worker(std::chrono::milliseconds timeout) {
    MassState& state = mass();
    helpers::ThreadHandle worker;
    {
        std::lock_guard<std::recursive_mutex> lock(state.state);
        worker = state.worker;
    }
    return join_worker(worker, timeout);
}

}  // namespace engine
