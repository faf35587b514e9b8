// Files and folders on Linux. A GBK path becomes UTF-8, then '\' becomes '/' (only after the
// conversion: a GBK trail byte can be 0x5C), duplicate separators collapse, and a component that
// does not exist as written is matched against the folder's entries regardless of the case of
// ASCII letters, as Windows does.
#include "platform/files.h"
#include "platform/shared/os_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/codepage.h"
#include "platform/posix/environment_lock.h"
#include "platform/shared/internal.h"

namespace platform {

namespace {

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (it can report a deferred write error).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool exists_no_follow(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// UTF-8 names: ASCII bytes never occur inside a multi-byte sequence, so a byte-wise ASCII
// fold is exact.
bool same_name_nocase(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] != '\0' && i < b.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return a[i] == '\0' && i == b.size();
}

// An entry of `folder` whose name equals `name` regardless of ASCII case; empty when none.
// When several match, the smallest name is taken so that the choice does not depend on the
// order of the directory.
std::string find_nocase(const std::string& folder, const std::string& name) {
    DirPtr dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) {
        return {};
    }
    std::string best;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (same_name_nocase(entry->d_name, name) && (best.empty() || best > entry->d_name)) {
            best = entry->d_name;
        }
    }
    return best;
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One read(2), again when a signal interrupts it: the count read, 0 at the end, -1 on an error.
ssize_t read_some(int fd, char* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, into, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

std::string parent_of(const std::string& native) {
    const auto slash = native.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return native.substr(0, slash);
}

std::string name_of(const std::string& native) {
    const auto slash = native.rfind('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

std::string temp_name_for(const std::string& native) {
    static std::atomic<unsigned> counter{0};
    std::string base = name_of(native);
    if (base.size() > 100) {
        base.resize(100);
    }
    const std::string folder = parent_of(native);
    const std::string prefix = (folder == "/") ? "/" : folder + "/";
    return prefix + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(static_cast<long>(::syscall(SYS_gettid))) + "-" +
           std::to_string(counter.fetch_add(1));
}

void sync_folder(const std::string& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());
    }
}

}  // namespace

std::string native_path(const std::string& path) {
    std::string raw = gbk_to_utf8(path);
    std::string cleaned;
    cleaned.reserve(raw.size());
    for (char c : raw) {
        if (c == '\\') {
            c = '/';
        }
        if (c == '/' && !cleaned.empty() && cleaned.back() == '/') {
            continue;
        }
        cleaned.push_back(c);
    }
    if (cleaned.size() > 1 && cleaned.back() == '/') {
        cleaned.pop_back();
    }
    if (cleaned.empty() || exists_no_follow(cleaned)) {
        return cleaned;
    }

    // Walk the components; the first one that exists neither as written nor in another ASCII
    // case ends the walk (the rest is kept as written, e.g. for a file about to be created).
    std::string resolved = (cleaned[0] == '/') ? "/" : "";
    std::size_t pos = (cleaned[0] == '/') ? 1 : 0;
    bool matching = true;
    while (pos <= cleaned.size()) {
        const auto slash = cleaned.find('/', pos);
        const std::size_t end = (slash == std::string::npos) ? cleaned.size() : slash;
        std::string component = cleaned.substr(pos, end - pos);
        const std::string folder = resolved;
        if (matching && component != "." && component != ".." &&
            !exists_no_follow(folder + component)) {
            std::string match = find_nocase(folder, component);
            if (match.empty()) {
                matching = false;
            } else {
                component = std::move(match);
            }
        }
        resolved += component;
        if (slash == std::string::npos) {
            break;
        }
        resolved += '/';
        pos = slash + 1;
    }
    return resolved;
}

namespace os_files {

bool os_read_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    const std::string native = native_path(path);
    if (native.empty()) {
        return false;
    }
    Fd fd(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    // A regular file is read straight into the string (a file that grew meanwhile goes on
    // through the buffer below; one that shrank is cut to what was read).
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto expected = static_cast<std::size_t>(st.st_size);
        bytes.resize(expected);
        std::size_t done = 0;
        while (done < expected) {
            const ssize_t n = read_some(fd.get(), bytes.data() + done, expected - done);
            if (n < 0) {
                bytes.clear();
                return false;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        if (done < expected) {
            return true;
        }
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read_some(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            bytes.clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool os_write_file_atomic(const std::string& path, std::string_view bytes, Durability durability) {
    const std::string target = native_path(path);
    if (target.empty() || target.back() == '/') {
        return false;
    }
    const std::string temp = temp_name_for(target);
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(fd.get(), old.st_mode & 07777);
    }
    bool ok = write_all(fd.get(), bytes);
    if (ok && durability == Durability::synced) {
        ok = ::fsync(fd.get()) == 0;
    }
    ok = fd.close() && ok;
    if (ok) {
        ok = ::rename(temp.c_str(), target.c_str()) == 0;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (durability == Durability::synced) {
        sync_folder(parent_of(target));
    }
    return true;
}

bool os_append_file(const std::string& path, std::string_view bytes, Durability durability) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return false;
    }
    Fd fd(::open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return false;
    }
    struct stat before;
    if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) {
        return false;
    }
    bool ok = write_all(fd.get(), bytes);
    if (ok && durability == Durability::synced) {
        ok = ::fsync(fd.get()) == 0;
    }
    if (!ok) {
        // A record cut in the middle would corrupt the file: take the partial bytes back off,
        // unless another writer has appended since.
        struct stat after;
        if (::fstat(fd.get(), &after) == 0 &&
            static_cast<std::uint64_t>(after.st_size) <=
                static_cast<std::uint64_t>(before.st_size) + bytes.size()) {
            [[maybe_unused]] const int rc = ::ftruncate(fd.get(), before.st_size);
        }
        return false;
    }
    return fd.close();
}

FileStamp os_stat_file(const std::string& path) {
    FileStamp stamp;
    const std::string native = native_path(path);
    struct stat st;
    if (native.empty() || ::stat(native.c_str(), &st) != 0) {
        return stamp;
    }
    stamp.exists = true;
    stamp.is_directory = S_ISDIR(st.st_mode);
    stamp.size = stamp.is_directory ? 0 : static_cast<std::uint64_t>(st.st_size);
    stamp.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool os_make_directories(const std::string& path) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return false;
    }
    for (std::size_t pos = 1; pos <= native.size(); ++pos) {
        if (pos == native.size() || native[pos] == '/') {
            const std::string prefix = native.substr(0, pos);
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
                // A folder we may not create could still exist (e.g. no search right above).
                struct stat st;
                if (::stat(prefix.c_str(), &st) != 0) {
                    return false;
                }
            }
        }
    }
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool os_remove_file(const std::string& path) {
    const std::string native = native_path(path);
    return !native.empty() && ::unlink(native.c_str()) == 0;
}

bool os_create_file_exclusive(const std::string& path, std::string_view bytes) {
    const std::string native = native_path(path);
    if (native.empty()) {
        return false;
    }
    Fd fd(::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        return false;
    }
    const bool ok = write_all(fd.get(), bytes);
    if (!fd.close() || !ok) {
        ::unlink(native.c_str());
        return false;
    }
    return true;
}

bool os_rename_file_exclusive(const std::string& old_path, const std::string& new_path) {
    const std::string from = native_path(old_path);
    const std::string to = native_path(new_path);
    if (from.empty() || to.empty()) {
        return false;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return false;
    }
    // A file system without the flag: a hard link fails when the new name exists.
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    return true;
}

bool os_list_directory(const std::string& folder, std::vector<DirEntry>& out) {
    out.clear();
    const std::string native = native_path(folder);
    if (native.empty()) {
        return false;
    }
    DirPtr dir(::opendir(native.c_str()));
    if (!dir) {
        return false;
    }
    const int dir_fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirEntry item;
        item.name = utf8_to_gbk(name);
        if (entry->d_type == DT_DIR) {
            item.is_directory = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st;
            item.is_directory =
                ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back(std::move(item));
    }
    return true;
}

}  // namespace os_files

std::string temp_directory() {
    std::string folder;
    {
        std::lock_guard lock(detail::environment_mutex());
        if (const char* tmpdir = std::getenv("TMPDIR")) {
            folder = tmpdir;
        }
    }
    struct stat st;
    if (!folder.empty() && (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        folder.clear();
    }
    if (folder.empty()) {
        folder = "/tmp";
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return utf8_to_gbk(folder);
}

}  // namespace platform
