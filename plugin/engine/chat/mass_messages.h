// Mass messages: one text sent to every contact of the robot, one contact at a time with a pause
// between two sends, driven by the robot's own chat commands and by the mass-message window.
// The text lives in data\群发.ini [群发] 群发 (escape-encoded); the worker reads it before every
// send, decodes it, turns "</br>" into CRLF and hands it to the host directly (no template
// expansion, filter or advertisement).
// One worker at a time (helpers::start_thread, cooperative stop). A start stops and joins a worker
// that is still running before it begins (bounded); a stop or pause returns at once, and no send
// begins after it returned (the worker takes each contact under the state lock that stop and
// pause take, and looks again after the send). A contact counts as sent once the worker took it:
// a pause keeps the position and a resume goes on with the first contact not yet taken, so
// nobody gets the text twice. A run that reached its last contact still counts as running (0
// remaining) until it is stopped or paused. Nothing of a run is stored.
// Lock order: the control lock, then the state lock, then 群发.ini's IniLock. The worker reads
// 群发.ini under the state lock but calls the host's send_text holding no lock, so a host that
// stalls or calls back into the plug-in does not hold up the chat; it never takes the
// EngineLock, so a chat command may start, stop or join it under the EngineLock.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "plugin/engine/stores/accounts.h"

namespace engine {

// Texts of the status.
inline constexpr const char* kMassNotStarted = "未开始群发";
inline constexpr const char* kMassNoContacts = "没有可群发的好友";

// The pause between two sends of a run started from the chat (2000 ms; tests shorten it).
inline constexpr std::chrono::milliseconds kChatMassInterval{2000};
void set_chat_mass_interval(std::chrono::milliseconds interval);

// start: a run of `text` with the chat's interval (start_mass_message); otherwise a stop (the
// text is not used). False when a start could not store the text or start its worker (nothing
// is then sent).
// LOCKS: as start_mass_message or stop_mass_message.
bool control_mass_message(const std::string& text, bool start);
// Stops and joins a running worker, resets the position, reloads the contacts, stores the text
// and starts a worker that sends every `interval` (at least 1 ms).
// LOCKS: the control lock throughout; joins the old worker holding no state lock; then the
// state lock, and 群发.ini's IniLock for the store. EXCLUDES the control and state locks.
bool start_mass_message(const std::string& text, std::chrono::milliseconds interval);
// LOCKS: the control lock, then the state lock. EXCLUDES both.
void stop_mass_message();

// The mass-message window's controls. Its pause applies to the current run from its next pause
// on and to the runs it starts; its start sends to the targets loaded last (no reload), and its
// resume stores the text first. LOCKS and EXCLUDES as the controls above.
void set_mass_interval(std::chrono::milliseconds interval);
std::chrono::milliseconds mass_interval();
bool start_mass_message_to_loaded(const std::string& text);
bool toggle_mass_message(const std::string& resume_text);

// Rebuilds the targets from the host's contact list: five CRLF lines a contact, the chat id on
// the third line and the remark on the fourth; contacts without a remark are included.
// LOCKS: the state lock, after the host's contact list is fetched.
void load_mass_contacts();
// The targets (RemarkEntry::account holds the remark), in the host's order.
// LOCKS: the state lock.
std::vector<RemarkEntry> mass_contacts();

// "未开始群发" while no run is active (idle or paused); otherwise the remark of the contact sent
// last (taken by the worker; the first one before any send) + "\r\n\r\n已发：" + sent +
// "\r\n剩余：" + remaining. LOCKS: the state lock.
std::string mass_message_status();
// Pauses an active run (false) or resumes (true): the resumed worker starts with the first
// contact not yet sent.
// LOCKS: the control lock, then the state lock; joins the paused worker holding no state lock.
// EXCLUDES the control and state locks.
bool toggle_mass_message();
bool mass_message_running();

// For the plug-in's unload: stops the worker and waits for it (bounded). False on time-out.
// LOCKS: the control lock across the join. EXCLUDES the control and state locks.
bool stop_mass_messages_and_wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Waits until the current worker (if any) has returned on its own or by a stop; false on
// time-out. The run's state is not changed.
// LOCKS: the state lock to read the handle only. EXCLUDES the state lock.
bool wait_for_mass_worker(std::chrono::milliseconds timeout);

}  // namespace engine
