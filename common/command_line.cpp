/*
 * Walks the arguments after the program name once, matching each by exact name against the option
 * list. "--help" and "-h" set `help` and move on. A switch sets its flag. A value option consumes
 * the following argument, converted to GBK. An unknown name or a missing value is passed to
 * `complain` and stops the parse.
 */
#include "common/command_line.h"

#include "platform/codepage.h"

namespace command_line {

bool parse(int argc, const char* const* argv, std::initializer_list<Option> options, bool& help,
           const std::function<void(const std::string& message)>& complain) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            help = true;
            continue;
        }
        const Option* option = nullptr;
        for (const Option& o : options) {
            if (o.name == name) {
                option = &o;
                break;
            }
        }
        if (option == nullptr) {
            complain("unknown option " + name);
            return false;
        }
        if (option->flag != nullptr) {
            *option->flag = true;
            continue;
        }
        if (i + 1 >= argc) {
            complain(name + " needs a value");
            return false;
        }
        *option->value = platform::argument_to_gbk(argv[++i]);
    }
    return true;
}

}  // namespace command_line
