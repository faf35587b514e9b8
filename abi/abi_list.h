// What the two lists of the plug-in's boundary with its host have in common
// (abi/plugin_exports.h: the callbacks the host calls; abi/host_functions.h: the functions of the
// host's API library the plug-in calls). Each list is an X-macro of entries
// X(name, result, argument types...): every argument is a 32-bit value, a GBK text
// (`const char*`, which may be null) or an `int`; the result is an `int` or a `const char*`. The
// calls are stdcall on Windows. From an entry this header makes its table row
// (`plugin_abi::Function`: the name, one letter per argument, 't' text or 'i' int, and whether the
// result is a text) and its number of arguments as one preprocessor token (ABI_ARGUMENT_COUNT, at
// most 8). The build reads the lists too (cmake/AbiLists.cmake makes the export files from
// them): an entry holds no parentheses and no comment, and the list ends at its first line
// without a backslash.
#pragma once
#include <string_view>
#include <type_traits>

namespace plugin_abi {

struct Function {
    const char* name;
    const char* args;  // one letter per argument: 't' text, 'i' int
    bool returns_text;
};

template <typename T>
constexpr char kind_of() {
    static_assert(std::is_same_v<T, const char*> || std::is_same_v<T, int>,
                  "an argument of the host boundary is a const char* or an int");
    return std::is_same_v<T, const char*> ? 't' : 'i';
}

// The letters of an argument list, as a text with static storage.
template <typename... Args>
inline constexpr char kArgumentKinds[] = {kind_of<Args>()..., '\0'};

template <typename Result>
constexpr bool is_text_result() {
    static_assert(std::is_same_v<Result, const char*> || std::is_same_v<Result, int>,
                  "a result of the host boundary is a const char* or an int");
    return std::is_same_v<Result, const char*>;
}

// The row of `name` in `list`, or nullptr.
template <typename List>
constexpr const Function* find(const List& list, std::string_view name) {
    for (const Function& entry : list) {
        if (name == entry.name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace plugin_abi

// The table row of one list entry (use as the X of a list, inside braces).
#define ABI_FUNCTION_ROW(name, result, ...)                              \
    plugin_abi::Function{#name, plugin_abi::kArgumentKinds<__VA_ARGS__>, \
                         plugin_abi::is_text_result<result>()},

// The number of arguments, 0..8, as one preprocessor token.
#define ABI_ARGUMENT_COUNT(...) \
    ABI_ARGUMENT_COUNT_I(__VA_OPT__(__VA_ARGS__, ) 8, 7, 6, 5, 4, 3, 2, 1, 0, )
#define ABI_ARGUMENT_COUNT_I(a1, a2, a3, a4, a5, a6, a7, a8, count, ...) count
