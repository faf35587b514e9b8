// Libraries and the program's folders on Linux: dlopen / dlsym / dladdr and /proc/self/exe.
#include "platform/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/posix/environment_lock.h"
#include "platform/shared/internal.h"

namespace platform {

namespace {

// "/usr/lib/a.so" gives "/usr/lib", "/a.so" gives "/", and a name without any slash gives ".".
std::string folder_of(const std::string& native) {
    const auto slash = native.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : native.substr(0, slash);
}

std::string current_directory_native() {
    std::vector<char> buffer(PATH_MAX);
    // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles from PATH_MAX
    // until the path fits; any other error gives an empty string.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string absolute(const std::string& native) {
    if (native.empty() || native[0] == '/') {
        return native;
    }
    const std::string cwd = current_directory_native();
    // Joining against "/" avoids a doubled slash: in "/" the name "a.so" becomes "/a.so", and in
    // "/opt" it becomes "/opt/a.so".
    return cwd == "/" ? "/" + native : cwd + "/" + native;
}

}  // namespace

Library::~Library() {
    if (handle_ != nullptr) {
        ::dlclose(handle_);
    }
}

// A moved-from Library holds a null handle, so each handle is closed by one object at most.
Library::Library(Library&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

Library Library::open(const std::string& path) {
    Library library;
    if (path.empty()) {
        return library;
    }
    // A bare name, with no slash of either kind, goes to dlopen as a name only, so dlopen's own
    // library search applies to it.
    const bool bare = path.find('/') == std::string::npos && path.find('\\') == std::string::npos;
    // A path with a folder is made absolute, so that the library's own folder stays known even
    // after the current directory changes.
    const std::string native = bare ? gbk_to_utf8(path) : absolute(native_path(path));
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not at its first
    // call; RTLD_LOCAL keeps the library's symbols out of later global lookups. A failed open
    // leaves the handle null.
    library.handle_ = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    return library;
}

void* Library::symbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) {
        return nullptr;
    }
    return ::dlsym(handle_, name);
}

// Drops the handle without dlclose, so the library stays loaded.
void Library::release() {
    handle_ = nullptr;
}

bool Library::unload() {
    if (handle_ == nullptr) {
        return false;
    }
    link_map* map = nullptr;
    std::string path;
    // The path is read before dlclose, because the link map can be gone afterwards.
    if (::dlinfo(handle_, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        path = map->l_name;
    }
    ::dlclose(std::exchange(handle_, nullptr));
    if (path.empty()) {
        return false;
    }
    // RTLD_NOLOAD returns a handle only if the library is still loaded, for example through
    // another reference; that handle is closed again and unload reports false. A false result also
    // comes when the path was unknown, even though the handle was closed.
    void* still = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (still != nullptr) {
        ::dlclose(still);
        return false;
    }
    return true;
}

std::string library_file_name(const std::string& name) {
    return name + ".so";
}

void* executable_symbol(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    // The program's handle: looking up through it searches the executable and its global
    // dependencies (the program must export its symbols, e.g. linked with -rdynamic).
    static void* const self = ::dlopen(nullptr, RTLD_NOW);
    return self == nullptr ? nullptr : ::dlsym(self, name);
}

std::string executable_directory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        // readlink neither terminates the result nor reports truncation, so a result that fills
        // the whole buffer may be cut; the buffer then doubles and the link is read again.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return utf8_to_gbk(folder_of(std::string(buffer.data(), static_cast<std::size_t>(n))));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The run directory for a value of MORVEX_RUN_DIR as the environment holds it (UTF-8), remembered
// for the last value (the engine asks for it at every file access; converting it took longer
// than the cached read that asked).
std::string run_directory_for(const std::string& native) {
    // The mutex guards the cache, but the conversion runs outside it, so two threads may both
    // convert the same value; each then stores the same result.
    static std::mutex mutex;
    static std::string last_native;
    static std::string last_directory;
    {
        std::lock_guard lock(mutex);
        if (native == last_native) {
            return last_directory;
        }
    }
    std::string directory = utf8_to_gbk(native);
    if (!directory.empty()) {
        directory = detail::strip_final_separators(std::move(directory));
    }
    std::lock_guard lock(mutex);
    last_native = native;
    last_directory = directory;
    return directory;
}

std::string run_directory() {
    std::string native;
    {
        std::lock_guard lock(detail::environment_mutex());
        if (const char* value = std::getenv("MORVEX_RUN_DIR")) {
            native = value;
        }
    }
    // An unset or empty variable, or one whose conversion comes out empty, falls back to the
    // executable's folder.
    if (!native.empty()) {
        if (std::string directory = run_directory_for(native); !directory.empty()) {
            return directory;
        }
    }
    return executable_directory();
}

std::string module_directory(const void* address_in_module) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address_in_module == nullptr ||
        ::dladdr1(address_in_module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return {};
    }
    // The main program's link map has an empty name.
    if (map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
        return executable_directory();
    }
    std::string file = map->l_name;
    if (file[0] != '/') {
        // A relative name is resolved by realpath against the current directory; if that fails,
        // the name is used as it is.
        if (char* real = ::realpath(file.c_str(), nullptr)) {
            file = real;
            std::free(real);
        }
    }
    return utf8_to_gbk(folder_of(file));
}

bool set_current_directory(const std::string& path) {
    const std::string native = native_path(path);
    return !native.empty() && ::chdir(native.c_str()) == 0;
}

std::string current_directory() {
    return utf8_to_gbk(current_directory_native());
}

}  // namespace platform
