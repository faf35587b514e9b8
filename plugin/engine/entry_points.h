// The engine's entry points: everything the plug-in's export frame calls, and nothing else of the
// engine does it reach. Each body takes the texts the frame copied from the host, runs on the
// host's calling thread and returns what the export returns to the host.
// - Load: install_host gives the engine its way to the host (host_port.h); the host is not called.
// - _starapp: start_data_initialisation starts the start-up worker (startup.h) and returns.
// - _privatemsg, _RequestFriend, _redmsg, _transfer: the chat bodies (chat_dispatch.h,
//   transfer_handling.h); each returns 0.
// - _exitapp (the host stops the plug-in, before it unloads it; the frame has closed the
//   windows): stop_all_work stops every worker cooperatively and waits, at most `wait`, until
//   their threads have ended. The host port stays: the plug-in may be started again.
// - Unload: release_host takes the host port back and waits for nothing; shut_down is
//   stop_all_work, then release_host, for an unload that may still find work running.
#pragma once
#include <chrono>
#include <string>

#include "plugin/engine/core/host_port.h"

namespace engine {

void start_data_initialisation();

// direction "1": the contact wrote; any other value: the robot's own account wrote into the chat
// `chat_id`.
int on_private_message(const std::string& direction, const std::string& chat_id,
                       const std::string& text, const std::string& nickname);
// chat_id: the requester; second: the account the greeting is composed for; fifth: the host's
// acceptance ticket.
int on_friend_request(const std::string& chat_id, const std::string& second,
                      const std::string& fifth);
int on_red_packet(const std::string& sender, const std::string& second);
int on_transfer(const std::string& sender, const std::string& nickname, const std::string& amount,
                const std::string& transfer_id, const std::string& memo);

// False when some thread did not end within `wait` (it is still asked to stop).
// LOCKS: the mass-message locks; the engine lock through the workers it waits for. EXCLUDES every
// lock of the engine (the workers must be able to finish).
bool stop_all_work(std::chrono::milliseconds wait);
void release_host();
// LOCKS and EXCLUDES as stop_all_work.
void shut_down(std::chrono::milliseconds wait);

}  // namespace engine
