#include "plugin/engine/entry_points.h"

#include <algorithm>

#include "common/ini_file.h"
#include "common/thread_helpers.h"
#include "platform/threads.h"
#include "plugin/engine/chat/chat_dispatch.h"
#include "plugin/engine/chat/mass_messages.h"
#include "plugin/engine/chat/transfer_handling.h"
#include "plugin/engine/startup.h"
#include "plugin/engine/window_hooks.h"

namespace engine {

void start_data_initialisation() {
    helpers::start_thread([](const platform::StopToken& stop, int) { initialise_data(stop); }, 0);
}

int on_private_message(const std::string& direction, const std::string& chat_id,
                       const std::string& text, const std::string& nickname) {
    handle_private_message_body(direction, chat_id, text, nickname);
    return 0;
}

int on_friend_request(const std::string& chat_id, const std::string& second,
                      const std::string& fifth) {
    handle_friend_request_body(chat_id, second, fifth);
    return 0;
}

int on_red_packet(const std::string& sender, const std::string& second) {
    handle_red_packet_body(sender, second);
    return 0;
}

int on_transfer(const std::string& sender, const std::string& nickname, const std::string& amount,
                const std::string& transfer_id, const std::string& memo) {
    handle_transfer_body(sender, nickname, amount, transfer_id, memo);
    return 0;
}

int on_settings_menu() {
    // The window shows the files as the disk holds them now.
    ini::begin_check();
    open_settings_window();
    return 0;
}

void on_host_bound() {
    host_bound();
}

bool stop_all_work(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto left = [deadline] {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now()),
                        std::chrono::milliseconds(0));
    };
    // The windows first: their thread ends, and the workers that report to it (downloads,
    // fillers) find it gone and are told to stop.
    close_windows();
    bool ended = stop_mass_messages_and_wait(left());
    helpers::stop_all_threads();
    ended = helpers::join_all_threads(left()) && ended;
    // Every routine has returned; their threads are leaving the plug-in's code.
    return platform::wait_for_worker_threads_to_exit(left()) && ended;
}

void release_host() {
    install_host(nullptr);
}

void shut_down(std::chrono::milliseconds wait) {
    stop_all_work(wait);
    release_host();
}

}  // namespace engine
