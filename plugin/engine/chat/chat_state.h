// The chat's state in one object: the per-process chat memory the chat modules keep between host
// events, listed once. Each module reaches its own members through chat_state() and keeps them
// private behind its own header's functions; nothing else reads them. reset_chat_state() puts
// every member back to its value at load; it stops a running mass-message worker first and
// reports false when that worker did not stop in time.
//
// The administrator chat: the chat id in which the administrator password was last sent (by a
// contact or by the robot's own account), "" while nobody has opened the administrator menu.
// Held in memory only (a plug-in load starts without one); the menu's exit command clears it.
// Read and replaced as one atomic value, so a reader never sees half a text.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/thread_helpers.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/chat/reply.h"
#include "plugin/engine/stores/accounts.h"

namespace engine {

// LOCKS: the slot's own mutex (a leaf): callable under any lock.
std::string admin_chat_id();
void set_admin_chat_id(std::string chat_id);

// The administrator menu (admin_menu.cpp). Guarded by the engine lock.
struct AdminMenuState {
    int state = 0;   // no menu, the card menu or the user menu
    int item = 0;    // card menu: the chosen product's number; user menu: the function 1..5
    int action = 0;  // card menu: the chosen edit 1..5
    // The chosen product's file name: an edit goes to this product even when the product list
    // was reordered in the meantime, and is refused when the product is gone.
    std::string product_file;
    std::vector<std::string> pages;
};

// The administrator chat id (chat_state.cpp).
struct AdminChat {
    std::mutex mutex;
    std::string chat_id;
};

// The robot's own recent sends, to recognise them when the host reports them back (reply.cpp).
struct Echo {
    std::string chat_id;
    std::string text;
    std::chrono::steady_clock::time_point expires;
};

struct EchoMemory {
    std::mutex mutex;
    std::deque<Echo> sent;  // in order of sending
    EchoClock clock;

    std::chrono::steady_clock::time_point now() const {
        return clock ? clock() : std::chrono::steady_clock::now();
    }
    void prune(std::chrono::steady_clock::time_point at) {
        while (!sent.empty() && sent.front().expires <= at) {
            sent.pop_front();
        }
    }
};

// The mass-message run (mass_messages.cpp).
struct MassState {
    // Serialises the controls (start, stop, pause, resume, unload) with each other. The worker
    // never takes it, so a control may wait for the worker while holding it.
    std::mutex control;
    // Guards the fields below. The worker holds it from its check of the run until its send has
    // returned, so that a stop or pause, once it returned, is never followed by a send. Recursive
    // because the host may report the robot's own send back into the plug-in on the worker's
    // thread, and that report may be a control command.
    std::recursive_mutex state;
    std::vector<RemarkEntry> contacts;
    // Contacts sent in this run: entry `sent` (1-based) went out last, entry `sent` + 1 is next.
    std::size_t sent = 0;
    std::chrono::milliseconds interval{kChatMassInterval};
    bool running = false;
    helpers::ThreadHandle worker;
};

inline constexpr std::chrono::milliseconds kDefaultFriendGreetingDelay{1000};

struct ChatState {
    // reply.cpp
    EchoMemory echoes;
    // chat_state.cpp
    AdminChat admin_chat;
    // admin_menu.cpp
    AdminMenuState admin_menu;
    // mass_messages.cpp: the run, and the interval of a run started by chat
    MassState mass;
    std::atomic<std::chrono::milliseconds::rep> chat_mass_interval_ms{kChatMassInterval.count()};
    // chat_dispatch.cpp: the wait before a new friend is greeted
    std::atomic<long long> friend_greeting_delay_ms{kDefaultFriendGreetingDelay.count()};
};

// The one chat state of the process.
ChatState& chat_state();

// Every member back to its value at load; false when a running mass-message worker did not stop
// (its run is kept; the next reset tries again).
// LOCKS: the mass-message locks, the EngineLock (for the menu), the slots' own mutexes.
bool reset_chat_state();

}  // namespace engine
