// A fake of the host's exported C functions (the host ABI, not the engine's HostPort) for the
// frame's tests: the test program exports morvex_host_table itself, so the stand-in API library
// (bin/MQ_wechat_api) that the frame binds forwards every host call here. Link it as the object
// library test_host_abi_fake, so that the table is always in the program.
// Calls are recorded (ints as decimal texts, null text pointers as "<null>"); text results can be
// set per function (std::nullopt: a null pointer).
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace host_abi_fake {

struct Call {
    std::string name;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
};

// Every call since the last take, in call order.
std::vector<Call> take_calls();
// The text the function returns from now on (default: "").
void set_text_result(const std::string& function, std::optional<std::string> text);
// Forgets the calls and the results that were set.
void reset();
// From now on Error also writes "ERROR-REPORT:" + the text's bytes in hex to standard error
// (for tests whose process the report ends).
void echo_error_reports_to_stderr();

}  // namespace host_abi_fake
