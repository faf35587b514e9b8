// Windows on Linux: an in-process registry for tests, and the registry shared between processes
// through the folder named by MORVEX_WINDOWS (file layout in platform/windows.h), which also holds
// the windows of a WindowGroup. Windows are registered by code; find_window searches them as
// FindWindowEx does (class and title compared regardless of ASCII case).
#include "platform/windows.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/shared/internal.h"

namespace platform {

namespace {

// One window registered by register_test_window; find_window compares its parent to the wanted
// parent exactly, with 0 meaning top-level.
struct TestWindow {
    WindowHandle handle;
    WindowHandle parent;
    std::string class_name;
    std::string title;
};

// In-process state behind a single mutex: test windows in registration order, messages posted to
// non-shared handles, and the read position in each shared window's .posted file.
struct Registry {
    std::mutex mutex;
    std::vector<TestWindow> windows;
    std::vector<PostedMessage> posted;
    std::map<WindowHandle, std::uint64_t> read_offsets;  // this process's shared windows
    // In-process handles start here and step by 4. They stay below bit 48, so is_shared is false
    // for them, and they never meet a shared handle.
    WindowHandle next_handle = 0x10010;
};

// A function-local static, built on first use; every caller locks its mutex before touching any
// field.
Registry& registry() {
    static Registry instance;
    return instance;
}

// Shared handles carry this tag above the process id (bits 16..47) and the window's number
// (bits 0..15), so they never meet the in-process handles.
constexpr WindowHandle kSharedTag = WindowHandle{1} << 48;

// An unset or empty MORVEX_WINDOWS yields nullopt, and each shared operation then does nothing or
// returns 0 or an empty list.
std::optional<std::string> shared_folder() {
    std::optional<std::string> folder = get_env("MORVEX_WINDOWS");
    if (!folder || folder->empty()) {
        return std::nullopt;
    }
    return folder;
}

// Only bit 48 is tested. Every handle built by handle_of or register_shared_window has it set.
bool is_shared(WindowHandle window) {
    return (window & kSharedTag) != 0;
}

// Yields the path without an extension, and callers append ".window" or ".posted". For example,
// kSharedTag | (1234 << 16) | 7 gives folder + "/1234-7".
std::string shared_stem(const std::string& folder, WindowHandle window) {
    const auto pid = static_cast<unsigned long long>((window >> 16) & 0xFFFFFFFFu);
    const auto number = static_cast<unsigned long long>(window & 0xFFFFu);
    return folder + "/" + std::to_string(pid) + "-" + std::to_string(number);
}

// "<pid>-<n>.window" -> handle; 0 for any other name.
WindowHandle handle_of(const std::string& name) {
    constexpr std::string_view suffix = ".window";
    // A name that is exactly ".window" has no stem and is rejected here.
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) {
        return 0;
    }
    const std::string_view stem(name.data(), name.size() - suffix.size());
    const std::size_t dash = stem.find('-');
    if (dash == std::string_view::npos) {
        return 0;
    }
    unsigned long long pid = 0;
    unsigned long long number = 0;
    // Both fields must be parsed to their very end, so "12a-3", "-3" and "12-" all fail. A pid of
    // 0, a pid above 32 bits or a number above 16 bits is refused so the fields cannot overlap.
    // For example, "1234-7.window" gives (1 << 48) | (1234 << 16) | 7.
    const auto a = std::from_chars(stem.data(), stem.data() + dash, pid);
    const auto b = std::from_chars(stem.data() + dash + 1, stem.data() + stem.size(), number);
    if (a.ec != std::errc() || a.ptr != stem.data() + dash || b.ec != std::errc() ||
        b.ptr != stem.data() + stem.size() || pid == 0 || pid > 0xFFFFFFFFu || number > 0xFFFFu) {
        return 0;
    }
    return kSharedTag | static_cast<WindowHandle>(pid << 16) | static_cast<WindowHandle>(number);
}

// Signal 0 only checks that the pid exists. EPERM means it exists but belongs to another user. Any
// other failure counts as dead, and shared_windows then hides that window even though its file
// remains.
bool process_alive(WindowHandle window) {
    const auto pid = static_cast<pid_t>((window >> 16) & 0xFFFFFFFFu);
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// One shared window as read from its file.
struct SharedWindow {
    WindowHandle handle;
    WindowHandle parent;
    std::string class_name;
    std::string title;
};

// A parent line: a shared handle in decimal; 0 (top-level) for anything else.
WindowHandle parent_of(std::string_view line) {
    // The whole line must be one decimal number with bit 48 set. Anything else makes the window
    // top-level.
    unsigned long long value = 0;
    const auto r = std::from_chars(line.data(), line.data() + line.size(), value);
    if (r.ec != std::errc() || r.ptr != line.data() + line.size() ||
        !is_shared(static_cast<WindowHandle>(value))) {
        return 0;
    }
    return static_cast<WindowHandle>(value);
}

// The file layout is class, newline, title, newline and an optional parent line. Entries are
// skipped when they are directories, have other names, belong to dead processes, can no longer be
// read, or hold fewer than two complete lines.
std::vector<SharedWindow> shared_windows(const std::string& folder) {
    std::vector<SharedWindow> windows;
    std::vector<DirEntry> entries;
    if (!list_directory(folder, entries)) {
        return windows;
    }
    for (const DirEntry& entry : entries) {
        const WindowHandle handle = entry.is_directory ? 0 : handle_of(entry.name);
        if (handle == 0 || !process_alive(handle)) {
            continue;
        }
        std::string bytes;
        if (!read_file(folder + "/" + entry.name, bytes)) {
            continue;  // unregistered meanwhile
        }
        const std::size_t first = bytes.find('\n');
        const std::size_t second =
            first == std::string::npos ? std::string::npos : bytes.find('\n', first + 1);
        if (second == std::string::npos) {
            continue;  // still being written
        }
        // A third line names the parent of a child window.
        const std::size_t third = bytes.find('\n', second + 1);
        // The parent line counts only when it ends in a newline. Without one, or when it does not
        // parse, the parent is 0.
        const WindowHandle parent =
            third == std::string::npos
                ? 0
                : parent_of(std::string_view(bytes).substr(second + 1, third - second - 1));
        windows.push_back(
            {handle, parent, bytes.substr(0, first), bytes.substr(first + 1, second - first - 1)});
    }
    // Sorting by handle orders windows by pid and then by number. That gives find_window the same
    // order across calls, whatever order list_directory returns.
    std::sort(windows.begin(), windows.end(),
              [](const SharedWindow& a, const SharedWindow& b) { return a.handle < b.handle; });
    return windows;
}

// A null wanted class or title matches any value.
bool matches(const std::string& class_name, const std::string& title, const char* wanted_class,
             const char* wanted_title) {
    return (wanted_class == nullptr || detail::equals_nocase(class_name, wanted_class)) &&
           (wanted_title == nullptr || detail::equals_nocase(title, wanted_title));
}

}  // namespace

// Test windows are searched first in registration order, then shared windows in handle order. The
// `searching` flag carries over between the two lists, so a child_after found among test windows
// continues into the shared ones. An unknown child_after, or no match, returns 0.
WindowHandle find_window(WindowHandle parent, WindowHandle child_after, const char* class_name,
                         const char* title) {
    bool searching = child_after == 0;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const TestWindow& window : r.windows) {
            if (!searching) {
                // The window equal to child_after is itself skipped; the search starts with the
                // one after it.
                searching = window.handle == child_after;
                continue;
            }
            if (window.parent == parent &&
                matches(window.class_name, window.title, class_name, title)) {
                return window.handle;
            }
        }
    }
    const std::optional<std::string> folder = shared_folder();
    // A non-zero, non-shared parent can have no shared children, so the folder is not read.
    if ((parent != 0 && !is_shared(parent)) || !folder) {
        return 0;
    }
    // The folder is listed and every file read again on each call.
    for (const SharedWindow& window : shared_windows(*folder)) {
        if (!searching) {
            searching = window.handle == child_after;
            continue;
        }
        if (window.parent == parent &&
            matches(window.class_name, window.title, class_name, title)) {
            return window.handle;
        }
    }
    return 0;
}

// For a shared handle, the message goes as a "message wparam lparam" line into the .posted file,
// or is dropped when the folder is unset or the window is gone. Any other handle is queued
// in-process without checking that it was registered.
void post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                  std::intptr_t lparam) {
    if (is_shared(window)) {
        const std::optional<std::string> folder = shared_folder();
        if (!folder) {
            return;
        }
        const std::string stem = shared_stem(*folder, window);
        // A window that is no longer registered gets no .posted file written for it.
        if (!path_exists(stem + ".window")) {
            return;
        }
        // One short append: a whole line lands at once (O_APPEND), also with several posters.
        append_file(stem + ".posted", std::to_string(message) + " " + std::to_string(wparam) + " " +
                                          std::to_string(lparam) + "\n");
        return;
    }
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.posted.push_back({window, message, wparam, lparam});
}

// Nothing is dispatched here; messages are collected through take_posted_messages and
// take_shared_messages.
void pump_messages() {}

// The parent is stored as given, without checking that it exists.
WindowHandle register_test_window(WindowHandle parent, const std::string& class_name,
                                  const std::string& title) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const WindowHandle handle = r.next_handle;
    r.next_handle += 4;
    r.windows.push_back({handle, parent, class_name, title});
    return handle;
}

// next_handle is not reset, so handles are not reused after a clear. Shared windows and read
// offsets are untouched.
void clear_test_windows() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.windows.clear();
    r.posted.clear();
}

// Returns the queue in posting order and leaves it empty.
std::vector<PostedMessage> take_posted_messages() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<PostedMessage> taken;
    taken.swap(r.posted);
    return taken;
}

// Returns 0 if the folder is unset, the class or title holds CR or LF (which would break the line
// layout), the parent is not a registered shared window, or the folder cannot be created.
WindowHandle register_shared_window(const std::string& class_name, const std::string& title,
                                    WindowHandle parent) {
    const std::optional<std::string> folder = shared_folder();
    if (!folder || class_name.find_first_of("\r\n") != std::string::npos ||
        title.find_first_of("\r\n") != std::string::npos ||
        (parent != 0 &&
         (!is_shared(parent) || !path_exists(shared_stem(*folder, parent) + ".window"))) ||
        !make_directories(*folder)) {
        return 0;
    }
    // For example, class "Edit" and title "Hi" with no parent give "Edit\nHi\n".
    const std::string content = class_name + "\n" + title + "\n" +
                                (parent == 0 ? std::string() : std::to_string(parent) + "\n");
    // One counter is shared by every thread of the process. The 16-bit mask makes it wrap, the 0
    // that comes after 65535 is skipped, and a number whose file already exists is passed over. Up
    // to 64 numbers are tried.
    static std::atomic<unsigned> next_number{1};
    // The pid is masked to the 32 bits that handle_of accepts.
    const auto pid = static_cast<WindowHandle>(::getpid()) & 0xFFFFFFFFu;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto number = static_cast<WindowHandle>(next_number++ & 0xFFFFu);
        if (number == 0) {
            continue;
        }
        const WindowHandle handle = kSharedTag | (pid << 16) | number;
        const std::string stem = shared_stem(*folder, handle);
        remove_file(stem + ".posted");  // left by an earlier process of the same id
        // Written whole under the final name at once: readers skip a file without both lines.
        if (create_file_exclusive(stem + ".window", content)) {
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            // Reading of the fresh .posted file starts at its beginning.
            r.read_offsets[handle] = 0;
            return handle;
        }
    }
    return 0;
}

// Removes both files and forgets the read offset. A non-shared handle or an unset folder does
// nothing.
void unregister_shared_window(WindowHandle window) {
    const std::optional<std::string> folder = shared_folder();
    if (!is_shared(window) || !folder) {
        return;
    }
    const std::string stem = shared_stem(*folder, window);
    remove_file(stem + ".window");
    remove_file(stem + ".posted");
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.read_offsets.erase(window);
}

std::vector<PostedMessage> take_shared_messages(WindowHandle window) {
    std::vector<PostedMessage> taken;
    const std::optional<std::string> folder = shared_folder();
    if (!is_shared(window) || !folder) {
        return taken;
    }
    // The file only grows while the window lives: it is read on from where the last call
    // stopped, up to its last whole line. (Moving it aside instead would lose a line that a
    // poster, having opened the file just before, writes into the moved file.)
    const std::string posted = shared_stem(*folder, window) + ".posted";
    std::uint64_t offset = 0;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // For a handle this process did not register, operator[] inserts 0, so reading starts at
        // the file's beginning and the entry stays.
        offset = r.read_offsets[window];
    }
    // The size check avoids reading the file when nothing lies past the offset.
    const FileStamp stamp = stat_file(posted);
    std::string bytes;
    if (!stamp.exists || stamp.size <= offset || !read_file(posted, bytes) ||
        bytes.size() <= offset) {
        return taken;
    }
    // Only complete lines are taken; a trailing partial line waits for the next call.
    const std::size_t end_of_lines = bytes.rfind('\n');
    // For example, with offset 20 and the last newline at 19, only a partial line is new, so
    // nothing is returned.
    if (end_of_lines == std::string::npos || end_of_lines < offset) {
        return taken;  // a line still being written
    }
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // The offset moves before parsing, so malformed lines are passed over for good rather than
        // retried.
        r.read_offsets[window] = end_of_lines + 1;
    }
    // For example, "16 0 0\n273 5 -1\n" from offset 0 has its last newline at 15. It yields
    // (16,0,0) and (273,5,-1), and the offset becomes 16.
    std::size_t pos = static_cast<std::size_t>(offset);
    while (pos <= end_of_lines) {
        const std::size_t end = bytes.find('\n', pos);
        const std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        unsigned long long message = 0;
        unsigned long long wparam = 0;
        long long lparam = 0;
        const char* p = line.data();
        const char* last = line.data() + line.size();
        auto r1 = std::from_chars(p, last, message);
        // Each of the first two numbers must be followed by one space, and lparam must end the
        // line. Unsigned fields reject a sign, so "-1" in wparam drops the line.
        if (r1.ec != std::errc() || r1.ptr == last || *r1.ptr != ' ') {
            continue;
        }
        auto r2 = std::from_chars(r1.ptr + 1, last, wparam);
        if (r2.ec != std::errc() || r2.ptr == last || *r2.ptr != ' ') {
            continue;
        }
        auto r3 = std::from_chars(r2.ptr + 1, last, lparam);
        if (r3.ec != std::errc() || r3.ptr != last) {
            continue;
        }
        taken.push_back({window, static_cast<std::uint32_t>(message),
                         static_cast<std::uintptr_t>(wparam), static_cast<std::intptr_t>(lparam)});
    }
    return taken;
}

// The group's windows live in the shared registry; its thread takes their messages.
struct WindowGroup::Impl {
    // Handles are kept in description order; a parent always comes before its children because
    // only earlier entries can be parents.
    std::vector<WindowHandle> handles;
    // Runs parallel to handles and marks the windows whose WM_CLOSE ends the group.
    std::vector<bool> mains;
    Events events;
    std::thread thread;
    // Set by close and polled by run about every 10 ms.
    std::atomic<bool> stop{false};
    std::mutex mutex;  // guards `open`
    // True from a successful open until the first unregister_all, which keeps the unregistering to
    // a single pass.
    bool open = false;

    // Called both from the group's thread after WM_CLOSE and from close. The `open` flag makes the
    // second call a no-op.
    void unregister_all() {
        std::lock_guard lock(mutex);
        if (!open) {
            return;
        }
        open = false;
        // Children first, so that no child is ever found under a parent that is gone.
        for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
            unregister_shared_window(*it);
        }
    }

    // The messages of the windows that are not main windows.
    void take_others() {
        // events.posted receives the window's index in the description list, not its handle.
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (!mains[i]) {
                for (const PostedMessage& message : take_shared_messages(handles[i])) {
                    events.posted(i, message);
                }
            }
        }
    }

    // True when a WM_CLOSE closed the group.
    bool take_mains() {
        // At the first WM_CLOSE, the rest of that batch and the later main windows are not
        // delivered. The others are drained, the windows are unregistered, and `closed` runs on
        // the group's thread.
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (!mains[i]) {
                continue;
            }
            for (const PostedMessage& message : take_shared_messages(handles[i])) {
                if (message.message == kWmClose) {
                    // What reached the other windows meanwhile came before the close.
                    take_others();
                    unregister_all();
                    if (events.closed) {
                        events.closed();
                    }
                    return true;
                }
                events.posted(i, message);
            }
        }
        return false;
    }

    // Returns at stop or at a WM_CLOSE. The thread then stays joinable until close joins it.
    void run() {
        while (!stop.load()) {
            // The other windows' messages first: what was posted to them before a WM_CLOSE is
            // handed on before the windows go.
            take_others();
            if (take_mains()) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

WindowGroup::WindowGroup() : impl_(std::make_unique<Impl>()) {}

// close joins the thread before impl_ is destroyed, so the thread's reference to Impl never
// outlives it.
WindowGroup::~WindowGroup() {
    close();
}

// Refuses an empty list, an open group, or a thread still joinable after a WM_CLOSE until close is
// called. On any registration failure, the windows already made are unregistered child-first and
// false is returned.
bool WindowGroup::open(std::vector<WindowDescription> windows, Events events) {
    Impl& impl = *impl_;
    if (impl.thread.joinable() || impl.open || windows.empty()) {
        return false;
    }
    std::vector<WindowHandle> handles;
    std::vector<bool> mains;
    for (const WindowDescription& described : windows) {
        // Only an earlier index names a parent. For example, [A top-level, B with parent 0] gives
        // B the handle of A. A parent index that is not earlier and not kTopLevel makes the open
        // fail.
        const WindowHandle parent =
            described.parent < handles.size() ? handles[described.parent] : 0;
        const WindowHandle handle =
            described.parent == WindowDescription::kTopLevel || parent != 0
                ? register_shared_window(described.class_name, described.title, parent)
                : 0;
        if (handle == 0) {
            for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
                unregister_shared_window(*it);
            }
            return false;
        }
        handles.push_back(handle);
        mains.push_back(described.main);
    }
    impl.handles = std::move(handles);
    impl.mains = std::move(mains);
    // A no-op default lets take_others and take_mains call posted without a check.
    if (!events.posted) {
        events.posted = [](std::size_t, const PostedMessage&) {};
    }
    impl.events = std::move(events);
    impl.open = true;
    // Cleared again so that a group reopened after close keeps running.
    impl.stop = false;
    // The thread holds a reference to Impl; the destructor's join makes that valid for the
    // thread's whole life.
    impl.thread = std::thread([&impl] { impl.run(); });
    return true;
}

// Waits for the thread to see `stop`, then unregisters. A second call finds `open` false and does
// nothing more.
void WindowGroup::close() {
    Impl& impl = *impl_;
    impl.stop = true;
    if (impl.thread.joinable()) {
        impl.thread.join();
    }
    impl.unregister_all();
}

// An index out of range gives 0. Handles stay readable after close, though their files are gone.
WindowHandle WindowGroup::handle(std::size_t window) const {
    return window < impl_->handles.size() ? impl_->handles[window] : 0;
}

}  // namespace platform
