/*
 * Drives the plug-in library: each `Value` becomes one machine word, `call_raw` makes the stdcall,
 * and the returned word is read back as text or int according to the export's entry, then reported
 * to `Output`. The `_starapp` call is bracketed by two snapshots of the process's thread ids. The
 * new ids go both to `pending_threads_`, which `wait_ready` consumes, and to `started_threads_`,
 * which `unload` waits on before releasing the library. `run_start_sequence` needs a loaded
 * library, and `unload` must call `_exitapp` before the library goes.
 */
#include "host/plugin_host.h"

#include <algorithm>
#include <cstdio>

#include "platform/host_call.h"
#include "platform/threads.h"

namespace morvex {
namespace {

// A text passes a pointer into the `Value`'s own buffer, valid while the `args` vector lives,
// which covers the whole call. A number is sign-extended, so -1 becomes an all-ones word; null
// passes 0.
std::uintptr_t raw_value(const Value& value) {
    switch (value.kind) {
        case Value::Kind::text:
            return reinterpret_cast<std::uintptr_t>(value.text.c_str());
        case Value::Kind::number:
            return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value.number));
        case Value::Kind::null:
            break;
    }
    return 0;
}

// The argument count picks a fixed-size list; with more than eight arguments only the first eight
// are passed.
platform::HostCallResult call_raw(void* function, const std::vector<std::uintptr_t>& a) {
    switch (a.size()) {
        case 0:
            return platform::call_stdcall(function, {});
        case 1:
            return platform::call_stdcall(function, {a[0]});
        case 2:
            return platform::call_stdcall(function, {a[0], a[1]});
        case 3:
            return platform::call_stdcall(function, {a[0], a[1], a[2]});
        case 4:
            return platform::call_stdcall(function, {a[0], a[1], a[2], a[3]});
        case 5:
            return platform::call_stdcall(function, {a[0], a[1], a[2], a[3], a[4]});
        case 6:
            return platform::call_stdcall(function, {a[0], a[1], a[2], a[3], a[4], a[5]});
        case 7:
            return platform::call_stdcall(function, {a[0], a[1], a[2], a[3], a[4], a[5], a[6]});
        default:
            return platform::call_stdcall(function,
                                          {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]});
    }
}

// Returns the ids found after the call but not before, in the order of `after`.
std::vector<std::uint32_t> new_threads(const std::vector<std::uint32_t>& before,
                                       const std::vector<std::uint32_t>& after) {
    std::vector<std::uint32_t> added;
    for (std::uint32_t id : after) {
        if (std::find(before.begin(), before.end(), id) == before.end()) {
            added.push_back(id);
        }
    }
    return added;
}

// Diagnostics go to standard error, so they never mix into the output lines on standard output.
void complain(const std::string& message) {
    std::fprintf(stderr, "morvex: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

const ExportEntry* find_export(const std::string& name) {
    return plugin_abi::find(kExports, name);
}

std::string check_call(const ExportEntry& entry, const std::vector<Value>& args) {
    // `entry.args` holds one kind letter per argument; for example "ti" demands exactly two
    // arguments.
    const std::string kinds = entry.args;
    if (args.size() != kinds.size()) {
        return std::string(entry.name) + " takes " + std::to_string(kinds.size()) +
               " arguments, not " + std::to_string(args.size());
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A null argument passes for either letter, and a letter other than 't' or 'i' accepts any
        // kind.
        if (kinds[i] == 'i' && args[i].kind == Value::Kind::text) {
            return "argument " + std::to_string(i + 1) + " of " + entry.name + " is an int";
        }
        if (kinds[i] == 't' && args[i].kind == Value::Kind::number) {
            return "argument " + std::to_string(i + 1) + " of " + entry.name + " is a text";
        }
    }
    return {};
}

bool PluginHost::load(const std::string& path, std::string& error) {
    // The path is kept even when the load fails, so `load_again` retries the same file.
    path_ = path;
    library_ = platform::Library::open(path);
    if (!library_.loaded()) {
        error = "cannot load the plug-in " + path;
        return false;
    }
    return true;
}

void PluginHost::unload() {
    if (!library_.loaded()) {
        return;
    }
    // The host stops the plug-in before it lets go of it: the plug-in closes its windows and
    // ends its threads there, outside the system's loader lock that its unload runs under.
    call(*find_export("_exitapp"), {});
    // The start-up workers have ended with the stop. Should one still run, letting it finish
    // keeps it from being inside the system's loader (binding a host function) while the unload
    // holds it: on Linux the unload would then wait for the worker, give up, and pull the code
    // from under it.
    platform::wait_for_threads_to_end(started_threads_, kStartupWait);
    // Both lists are cleared so that a later load never waits on ids from this run.
    started_threads_.clear();
    pending_threads_.clear();
    // `unload` reports whether the library left the process; the output wants the opposite,
    // whether it stayed in.
    const bool left = library_.unload();
    output_.plugin_unloaded(!left);
}

bool PluginHost::load_again(std::string& error) {
    // Cleared before loading, so the start sequence is due again even when the load fails.
    start_sequence_done_ = false;
    const bool loaded = load(path_, error);
    output_.plugin_loaded(loaded);
    return loaded;
}

Value PluginHost::call(const ExportEntry& entry, const std::vector<Value>& args) {
    // The symbol is looked up on every call, so a reloaded library's addresses are used.
    void* function = library_.symbol(entry.name);
    if (function == nullptr) {
        complain(std::string("the plug-in does not export ") + entry.name);
        return Value::null();
    }
    std::vector<std::uintptr_t> raw;
    for (const Value& value : args) {
        raw.push_back(raw_value(value));
    }
    const bool starts_workers = std::string(entry.name) == "_starapp";
    std::vector<std::uint32_t> before;
    if (starts_workers) {
        before = platform::process_thread_ids();
    }
    const platform::HostCallResult result = call_raw(function, raw);
    if (starts_workers) {
        // Set even when no new thread appeared, so the next `wait_ready` still reports this start
        // exactly once.
        starts_to_report_ = true;
        const std::vector<std::uint32_t> added =
            new_threads(before, platform::process_thread_ids());
        pending_threads_.insert(pending_threads_.end(), added.begin(), added.end());
        started_threads_.insert(started_threads_.end(), added.begin(), added.end());
    }
    // An unbalanced stack is only reported; the result is still read and returned.
    if (!result.stack_balanced) {
        complain(std::string("the stack is unbalanced after ") + entry.name);
    }
    Value value;
    if (entry.returns_text) {
        // The word is taken as a pointer to a NUL-terminated GBK text owned by the plug-in and is
        // copied into the `Value` at once.
        const char* text = reinterpret_cast<const char*>(result.value);
        value = text == nullptr ? Value::null() : Value::of_text(text);
    } else {
        // Only the low 32 bits count; for example, 0xFFFFFFFF becomes -1.
        value =
            Value::of_number(static_cast<std::int32_t>(static_cast<std::uint32_t>(result.value)));
    }
    output_.export_call(entry.name, args, value);
    return value;
}

void PluginHost::run_start_sequence(const std::string& run_directory) {
    start_sequence_done_ = true;
    call(*find_export("info"), {});
    call(*find_export("_menuinfo"), {});
    call(*find_export("_Accept"),
         {Value::of_text(run_directory), Value::of_text("1"), Value::of_number(0)});
    call(*find_export("_starapp"), {});
    wait_ready();
}

void PluginHost::wait_ready() {
    if (!starts_to_report_) {
        return;  // no _starapp since the last report: nothing started to wait for
    }
    starts_to_report_ = false;
    // The pending ids are dropped whatever the outcome; `started_threads_` keeps them so that
    // `unload` waits for stragglers once more.
    const bool done = platform::wait_for_threads_to_end(pending_threads_, kStartupWait);
    pending_threads_.clear();
    output_.startup(done);
}

}  // namespace morvex
