/*
 * Records the calls that arrive through the exported morvex_host_table and answers them. call_host
 * looks up the function's entry, turns each argument into text and can echo Error reports to
 * stderr. It returns 1 for a function without a text result, and otherwise a pointer to a kept
 * string. All state is one process-wide State behind a mutex, which the four public functions read
 * and change.
 */
#include "tests/support/host_abi_fake.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "host/host_table.h"

namespace host_abi_fake {
namespace {

struct State {
    std::mutex mutex;
    std::vector<Call> calls;
    std::map<std::string, std::optional<std::string>> results;
    std::map<std::string, std::string> kept;  // returned texts, valid until the next call
    bool echo_errors = false;
};

State& state() {
    static State instance;
    return instance;
}

// An unknown function name returns 0 and is not recorded. entry->args holds one letter per
// argument. An 'i' argument is read as a 32-bit signed int, so a value of 0xFFFFFFFF is recorded
// as "-1"; any other letter is read as a C string.
std::uintptr_t call_host(const char* function, const std::uintptr_t* args, int count) {
    const morvex::HostFunctionEntry* entry = morvex::find_host_function(function);
    if (entry == nullptr) {
        return 0;
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    Call call{entry->name, {}};
    for (int i = 0; i < count; ++i) {
        if (entry->args[i] == 'i') {
            call.args.push_back(
                std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(args[i]))));
        } else {
            const char* text = reinterpret_cast<const char*>(args[i]);
            call.args.push_back(text == nullptr ? "<null>" : text);
        }
    }
    // Each byte of the first argument is written as two uppercase hex digits. The output is
    // flushed at once, so the report is already out if the process ends next.
    if (call.name == "Error" && s.echo_errors && !call.args.empty()) {
        std::string hex = "ERROR-REPORT:";
        for (unsigned char byte : call.args[0]) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02X", byte);
            hex += digits;
        }
        hex += "\n";
        std::fwrite(hex.data(), 1, hex.size(), stderr);
        std::fflush(stderr);
    }
    s.calls.push_back(call);
    if (!entry->returns_text) {
        return 1;
    }
    const auto result = s.results.find(call.name);
    // A result set to std::nullopt returns a null pointer. A function with no result set returns
    // an empty string.
    if (result != s.results.end() && !result->second) {
        return 0;
    }
    // The text is stored per function name, so the pointer stays valid until that same function is
    // called again. reset clears results but leaves kept.
    std::string& kept = s.kept[call.name];
    kept = result == s.results.end() ? std::string() : *result->second;
    return reinterpret_cast<std::uintptr_t>(kept.c_str());
}

}  // namespace

std::vector<Call> take_calls() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::vector<Call> calls;
    calls.swap(s.calls);
    return calls;
}

void set_text_result(const std::string& function, std::optional<std::string> text) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.results[function] = std::move(text);
}

void reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.results.clear();
}

void echo_error_reports_to_stderr() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.echo_errors = true;
}

}  // namespace host_abi_fake

#if defined(_WIN32)
#define FAKE_HOST_EXPORT __declspec(dllexport)
#else
#define FAKE_HOST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
FAKE_HOST_EXPORT extern const MorvexHostTable morvex_host_table;
// The table starts with its own size, then the call entry; the third member is null.
const MorvexHostTable morvex_host_table = {sizeof(MorvexHostTable), &host_abi_fake::call_host,
                                           nullptr};
}
