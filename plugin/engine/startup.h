// The start-up worker that _starapp starts: prepares the data folder and fills the in-memory
// tables. It checks `stop` between its steps so that the unload can end it cooperatively.
// initialise_data runs, in this order: create the six data folders; write the default 代理.ini
// when it is missing or empty; write the default 词库.ini when it does not exist (an existing one,
// even empty, is kept); choose the card folder (Config.ini 共享卡密, else the local key folder;
// always with a final separator); finish a stock deletion that a power cut interrupted
// (stock_deletion.h), then a direct-transfer rule's move (direct_transfer.h), then a level
// deletion (agent_levels.h); repair the first-contact reply "/首次" when it lacks "绑定"; read
// 广告.txt into ad_text; rebuild the remark
// table; load the settings; complete the transfers that a power cut left unfinished
// (unfinished_transfers.h repair_unfinished_transfers); build the level list; reload the products;
// load the sensitive words and the fuzzy lexicon; raise the ready flag; and only then start the
// fetch of the remote notice (set_remote_notice_fetch), so that a slow or silent notice server
// never keeps the shop out of service: the window layer fetches it on a thread of its own and puts
// its captions on the home page when it arrives. No step reports a failure: what cannot be written
// stays missing and the later steps run all the same. Every read-modify-write holds the file's
// IniLock across the read and the write.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/threads.h"
#include "plugin/engine/core/snapshot.h"
#include "plugin/engine/stores/lexicons.h"        // default_lexicon_ini
#include "plugin/engine/stores/settings_store.h"  // ad_text, read_ad_text

namespace engine {

// The value written under "/首次" when the stored reply does not ask for a binding.
std::string_view first_contact_repair_value();

// True once a start-up has run every step; never cleared.
bool data_ready();

enum class StartupStep {
    folders,
    levels_file,
    lexicon_file,
    card_folder,
    stock_deletion,  // and a direct-transfer rule's move
    first_contact_reply,
    ad_text,
    remark_table,
    settings,
    unfinished_transfers,
    agent_list,
    products,
    sensitive_words,
    fuzzy_entries,
    ready,
    remote_notice,  // after the ready flag
};
// Called with each step just before it runs (for tests that watch the order). An empty function
// removes it.
void set_startup_step_hook(std::function<void(StartupStep)> hook);

// The start of the remote notice's fetch, called on the start-up thread once the ready flag is
// raised (unless a stop was asked): it must return without waiting for the notice. The plug-in
// installs the window layer's fetch when it is loaded; without one (the engine's own tests) no
// notice is fetched. An empty function removes it. The routine runs outside every lock of the
// start-up; it may be installed from any thread.
void set_remote_notice_fetch(std::function<void()> fetch);

// The start-up's state back to its value at load: the ready flag down, no step hook. The
// installed fetch of the remote notice stays (it is the plug-in's wiring, not a state).
void reset_startup_state();

// Every step; returns false when a stop was requested before the ready flag was raised (it then
// stays as it was). A stop requested after that only leaves the remote notice unasked.
// Runs without the EngineLock (on the start-up thread, next to the first host events): each step
// takes only its own locks (IniLocks one file at a time, the remark table's writer mutex across
// the host's contact list, the snapshots' writer mutexes). EXCLUDES every IniLock and the
// snapshots' writer mutexes.
bool initialise_data(const platform::StopToken& stop);
void initialise_data();

// The first steps of the start-up again, for the settings window as it opens: the six data
// folders, the default 代理.ini and 词库.ini where they are missing, and the card folder chosen
// from the settings. LOCKS: each file's IniLock in turn.
void prepare_data_folder();

}  // namespace engine
