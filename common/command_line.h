// The command line of the programs (the host and the console), read one way: each argument is
// an option of the program's list, "--help" or "-h". A value option takes the next argument as
// its value (as GBK); a switch takes none. The first error ends the reading and is handed to the
// program's complaint: "NAME needs a value" for a value option last on the line, "unknown
// option NAME" for anything else. Options may come in any order and again (the last value
// holds).
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace command_line {

struct Option {
    std::string_view name;         // "--run-dir"
    std::string* value = nullptr;  // a value option: where its value goes
    bool* flag = nullptr;          // a switch: set when given
};

inline Option value_option(std::string_view name, std::string& value) {
    return Option{name, &value, nullptr};
}
inline Option switch_option(std::string_view name, bool& flag) {
    return Option{name, nullptr, &flag};
}

// Reads argv[1..argc-1]; "--help" and "-h" set `help`. False after the first error.
bool parse(int argc, const char* const* argv, std::initializer_list<Option> options, bool& help,
           const std::function<void(const std::string& message)>& complain);

}  // namespace command_line
