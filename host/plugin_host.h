// The plug-in as the host drives it: loads the library, calls its exports by name (stdcall
// with 32-bit arguments; texts GBK, ints, or null pointers), shows every call through the Output
// when exports are traced, and runs the start sequence: info, _menuinfo, _Accept (run
// directory, "1", 0), _starapp, then a wait of at most 10 s for the threads that _starapp
// started. The plug-in tells the host nothing when its start-up worker is done, so the host
// compares the process's thread ids before and after the call and waits for the new ones.
// The unload stops the plug-in with _exitapp (it returns once the plug-in's windows are closed
// and its threads have ended), lets go of the library and tells whether the library left the
// process; load_again then loads the same file afresh.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "abi/plugin_exports.h"
#include "host/output.h"
#include "platform/modules.h"

namespace morvex {

// The plug-in's exports, from their list: name, arguments ('t' text, 'i' int), text result.
using ExportEntry = plugin_abi::Function;
inline constexpr const auto& kExports = plugin_abi::kPluginExports;

const ExportEntry* find_export(const std::string& name);

inline constexpr std::chrono::milliseconds kStartupWait{10000};

class PluginHost {
  public:
    explicit PluginHost(Output& output) : output_(output) {}

    // False with `error` set when the library does not load.
    bool load(const std::string& path, std::string& error);
    // _exitapp, then the library goes ({"plugin":"unloaded",...}); nothing when none is loaded.
    void unload();
    // After unload(): loads the same file again ({"plugin":"loaded"} or "load failed"); the
    // start sequence is due again.
    bool load_again(std::string& error);

    // Calls an export; `args` must match its ExportEntry (see check_call). The result is the
    // export's int, or its text (null pointer: Value::null()).
    Value call(const ExportEntry& entry, const std::vector<Value>& args);

    // info, _menuinfo, _Accept, _starapp and the wait for the start-up worker.
    void run_start_sequence(const std::string& run_directory);
    bool start_sequence_done() const { return start_sequence_done_; }
    // Waits for the threads started by _starapp calls since the last wait and reports the
    // start-up's end ({"startup":...}); without such a call it does nothing, so that a start is
    // reported once.
    void wait_ready();

  private:
    Output& output_;
    std::string path_;
    platform::Library library_;
    std::vector<std::uint32_t> pending_threads_;  // started by _starapp, not yet waited for
    std::vector<std::uint32_t> started_threads_;  // every thread _starapp started, for the unload
    bool start_sequence_done_ = false;
    bool starts_to_report_ = false;  // _starapp was called since the last wait_ready
};

// An empty text when `args` fit the export (their count, and no text where an int goes or int
// where a text goes); otherwise why not.
std::string check_call(const ExportEntry& entry, const std::vector<Value>& args);

}  // namespace morvex
