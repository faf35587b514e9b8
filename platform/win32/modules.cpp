// Libraries and the program's folders on Windows: LoadLibraryExW / GetProcAddress /
// GetModuleFileNameW, with GBK paths converted to UTF-16.
#include "platform/modules.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/environment.h"
#include "platform/shared/internal.h"
#include "platform/win32/wide.h"

namespace platform {

using detail::from_wide;
using detail::to_wide;
using detail::wide_path;

namespace {

// GetModuleFileNameW returns the buffer size when it has to cut the name short, so a result equal
// to the size means doubling and trying again. For example, a 300-character path first gives 260
// with MAX_PATH, then 300 with 520, and the buffer is trimmed to 300.
std::wstring module_file_name(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Cuts at the last slash or backslash and returns an empty string when there is none. For example,
// "C:\app.exe" gives "C:", which becomes "C:\" so it still names the root.
std::string folder_of(const std::wstring& file) {
    const auto slash = file.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return {};
    }
    std::wstring folder = file.substr(0, slash);
    if (folder.size() == 2 && folder[1] == L':') {
        folder += L'\\';  // "C:\" stays a root
    }
    return from_wide(folder);
}

// Only the drive form "X:\" and the UNC prefix "\\" count as full paths. "C:dir" is relative to
// the drive's current folder.
bool is_absolute(const std::wstring& path) {
    return (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') || path.rfind(L"\\\\", 0) == 0;
}

FARPROC symbol_address(HMODULE module, const char* name) {
    return GetProcAddress(module, name);
}

// Copying the bytes turns a function pointer into an object pointer without a cast between the two
// kinds. The static_assert makes the build fail if their sizes differ.
void* to_object_pointer(FARPROC function) {
    void* pointer = nullptr;
    static_assert(sizeof pointer == sizeof function);
    std::memcpy(&pointer, &function, sizeof pointer);
    return pointer;
}

}  // namespace

Library::~Library() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
    }
}

// The source gives up its handle, so only one destructor calls FreeLibrary.
Library::Library(Library&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

// The self-move check keeps the handle from being freed and then kept.
Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            FreeLibrary(static_cast<HMODULE>(handle_));
        }
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

// An empty path gives a Library with no handle, whose symbol() returns null.
Library Library::open(const std::string& path) {
    Library library;
    if (path.empty()) {
        return library;
    }
    const std::wstring wide = wide_path(path);
    // With a full path, the library's own dependencies are looked for beside it first.
    const DWORD flags = is_absolute(wide) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    // No "cannot find a DLL" dialog for a library that is missing.
    DWORD old_mode = 0;
    // The old error mode is restored only when setting it succeeded, because only then does
    // `old_mode` hold it.
    const bool mode_set = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_mode) != 0;
    library.handle_ = LoadLibraryExW(wide.c_str(), nullptr, flags);
    if (mode_set) {
        SetThreadErrorMode(old_mode, nullptr);
    }
    return library;
}

void* Library::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return to_object_pointer(symbol_address(static_cast<HMODULE>(handle_), name));
}

// Forgets the handle without FreeLibrary, so the library stays loaded until the process ends.
void Library::release() {
    handle_ = nullptr;
}

// The file name is read before freeing because the handle means nothing afterwards. The result is
// true only when no other load of that path keeps the module in the process.
bool Library::unload() {
    if (handle_ == nullptr) {
        return false;
    }
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(handle_), path.data(),
                                            static_cast<DWORD>(path.size()));
    path.resize(length);
    FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
    return length != 0 && GetModuleHandleW(path.c_str()) == nullptr;
}

std::string library_file_name(const std::string& name) {
    return name + ".dll";
}

// GetModuleHandleW(nullptr) is the program's own executable module.
void* executable_symbol(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    return to_object_pointer(symbol_address(GetModuleHandleW(nullptr), name));
}

std::string executable_directory() {
    return folder_of(module_file_name(nullptr));
}

// A non-empty MORVEX_RUN_DIR overrides the executable's folder, with its trailing separators
// removed.
std::string run_directory() {
    if (auto value = get_env("MORVEX_RUN_DIR"); value && !value->empty()) {
        return detail::strip_final_separators(std::move(*value));
    }
    return executable_directory();
}

// FROM_ADDRESS finds the module that contains the address. UNCHANGED_REFCOUNT means no FreeLibrary
// is owed afterwards.
std::string module_directory(const void* address_in_module) {
    HMODULE module = nullptr;
    if (address_in_module == nullptr ||
        !GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address_in_module), &module)) {
        return {};
    }
    return folder_of(module_file_name(module));
}

bool set_current_directory(const std::string& path) {
    const std::wstring wide = wide_path(path);
    return !wide.empty() && SetCurrentDirectoryW(wide.c_str()) != 0;
}

// The first call reports the size including the terminator, and the second reports the length
// without it. A length that is not smaller than the first size means the directory changed between
// the two calls, so the result is empty.
std::string current_directory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0 || length >= needed) {
        return {};
    }
    buffer.resize(length);
    return from_wide(buffer);
}

}  // namespace platform
