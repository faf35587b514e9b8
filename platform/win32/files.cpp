// Files and folders on Windows through the wide API (GBK paths converted to UTF-16, so that the
// result does not depend on the system's ANSI code page).
#include "platform/files.h"
#include "platform/shared/os_files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/shared/internal.h"
#include "platform/win32/wide.h"

namespace platform {

using detail::from_wide;
using detail::wide_path;

namespace {

// Owns one file handle and treats both INVALID_HANDLE_VALUE and null as no handle, so a failed
// CreateFileW needs no special case; the destructor closes whatever is still open on every return
// path.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // Empties the member before closing, so a later close or the destructor does nothing; true
    // when there was nothing to close, so callers can fold its result into their own.
    bool close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle == INVALID_HANDLE_VALUE || handle == nullptr || CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

// Closes the search handle on every way out of os_list_directory, including the early return after
// a failed FindFirstFileW, where the handle is invalid and left alone.
struct FindCloser {
    HANDLE handle;
    ~FindCloser() {
        if (handle != INVALID_HANDLE_VALUE) {
            FindClose(handle);
        }
    }
};

// Loops because WriteFile may write less than asked; each call is capped at 1 GiB so the count
// fits a DWORD (3 GiB takes three calls). A write of zero bytes counts as failure, which keeps the
// loop from spinning forever.
bool write_all(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// Only backslashes count as separators here; npos when the path has none.
std::size_t last_separator(const std::wstring& path) {
    const auto pos = path.find_last_of(L'\\');
    return pos;
}

// Puts the temporary file in the target's own folder, so the later MoveFileExW replaces within one
// volume. Process id, thread id and a shared atomic counter keep concurrent writers apart:
// "C:\d\a.txt" becomes, for example, "C:\d\a.txt.tmp-1234-5678-0". The base name is cut to 100
// characters to bound the length.
std::wstring temp_name_for(const std::wstring& target) {
    static std::atomic<unsigned> counter{0};
    const auto slash = last_separator(target);
    std::wstring folder = (slash == std::wstring::npos) ? L"" : target.substr(0, slash + 1);
    std::wstring base = (slash == std::wstring::npos) ? target : target.substr(slash + 1);
    // A drive-relative path has no backslash, so the drive prefix is split off by hand: "C:a.txt"
    // gives folder "C:" and base "a.txt".
    if (folder.empty() && base.size() >= 2 && base[1] == L':') {
        folder = base.substr(0, 2);  // "C:name"
        base = base.substr(2);
    }
    if (base.size() > 100) {
        base.resize(100);
    }
    return folder + base + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetCurrentThreadId()) + L"-" + std::to_wstring(counter.fetch_add(1));
}

// False both for a missing path and for one whose attributes cannot be read.
bool is_directory_wide(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool file_size(HANDLE file, std::uint64_t& size) {
    LARGE_INTEGER value;
    if (!GetFileSizeEx(file, &value)) {
        return false;
    }
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

}  // namespace

std::string native_path(const std::string& path) {
    return path;
}

namespace os_files {

// Shares read, write and delete so that a file another writer holds or is replacing can still be
// read. The size only guides a reservation (skipped at 1 GiB or more); reading goes on until
// ReadFile returns zero bytes, so an empty file gives true with empty bytes. A read error clears
// bytes, so a caller never sees a partial file.
bool os_read_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    const std::wstring wide = wide_path(path);
    if (wide.empty()) {
        return false;
    }
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return false;
    }
    std::uint64_t size = 0;
    if (file_size(file.get(), size) && size > 0 && size < (1u << 30)) {
        bytes.reserve(static_cast<std::size_t>(size));
    }
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
            bytes.clear();
            return false;
        }
        if (read == 0) {
            break;
        }
        bytes.append(buffer, read);
    }
    return true;
}

// Writes a temporary file, optionally flushes it, closes it, then renames it over the target, so
// the target holds either the old or the new content whole. A trailing backslash or an existing
// folder is rejected before anything is created.
bool os_write_file_atomic(const std::string& path, std::string_view bytes, Durability durability) {
    const std::wstring target = wide_path(path);
    if (target.empty() || target.back() == L'\\' || is_directory_wide(target)) {
        return false;
    }
    const std::wstring temp = temp_name_for(target);
    // CREATE_NEW fails instead of reusing a leftover file of the same name; no sharing keeps
    // others out while it is written.
    Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return false;
    }
    bool ok = write_all(file.get(), bytes);
    if (ok && durability == Durability::synced) {
        ok = FlushFileBuffers(file.get()) != 0;
    }
    // The handle must be closed before the rename; a failed close counts as a failed write.
    ok = file.close() && ok;
    if (ok) {
        ok = false;
        // A scanner or indexer holding the old file open for a moment makes the replace fail
        // with a sharing violation; a few retries ride that out.
        for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
            // Five attempts with 20 ms after each retryable failure, so at most about 100 ms are
            // spent waiting.
            if (MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                ok = true;
                break;
            }
            const DWORD error = GetLastError();
            // Any other error ends the attempts at once.
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION &&
                error != ERROR_ACCESS_DENIED) {
                break;
            }
            Sleep(20);
        }
    }
    // Any failure removes the temporary file, so the folder keeps no leftovers.
    if (!ok) {
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

// OPEN_ALWAYS creates the file when it is missing. On a failed write or flush the function tries
// to cut the file back to its size before this call, then returns false either way.
bool os_append_file(const std::string& path, std::string_view bytes, Durability durability) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) {
        return false;
    }
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the current end of file.
    Handle file(CreateFileW(wide.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return false;
    }
    std::uint64_t before = 0;
    const bool known_size = file_size(file.get(), before);
    bool ok = write_all(file.get(), bytes);
    if (ok && durability == Durability::synced) {
        ok = FlushFileBuffers(file.get()) != 0;
    }
    if (!ok) {
        file.close();
        // A record cut in the middle would corrupt the file: take the partial bytes back off,
        // unless another writer has appended since.
        Handle fix(CreateFileW(wide.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::uint64_t after = 0;
        // Cuts back only when the file is no longer than this call could have made it: with before
        // 100 and 50 bytes written, an after of 130 is cut to 100, while 170 means another writer
        // appended and nothing is cut. Without a known start size nothing is cut.
        if (known_size && fix.valid() && file_size(fix.get(), after) &&
            after <= before + bytes.size()) {
            LARGE_INTEGER position;
            position.QuadPart = static_cast<LONGLONG>(before);
            if (SetFilePointerEx(fix.get(), position, nullptr, FILE_BEGIN)) {
                SetEndOfFile(fix.get());
            }
        }
        return false;
    }
    // The close's result is the answer, so a failure reported only at close still returns false.
    return file.close();
}

// A missing path or an attribute query failure returns the stamp as default-constructed; folders
// get size 0.
FileStamp os_stat_file(const std::string& path) {
    FileStamp stamp;
    const std::wstring wide = wide_path(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (wide.empty() || !GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
        return stamp;
    }
    stamp.exists = true;
    stamp.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    stamp.size = stamp.is_directory
                     ? 0
                     : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    // The result counts from 1601, not from 1970.
    stamp.mtime_ns = static_cast<std::int64_t>(ticks) * 100;  // 100 ns units since 1601
    return stamp;
}

// Creates each missing folder along the path from the root down. Trailing backslashes are dropped
// first, keeping at least one character.
bool os_make_directories(const std::string& path) {
    std::wstring wide = wide_path(path);
    while (wide.size() > 1 && wide.back() == L'\\') {
        wide.pop_back();
    }
    if (wide.empty()) {
        return false;
    }
    // Skip the root: "C:\", "\\server\share\", "\\?\C:\" or a leading "\".
    std::size_t start = 0;
    // "\\?\C:\a\b" puts start on the backslash after "C:", so "\\?\C:\a" is the first folder made;
    // for "\\srv\share\a" start is the backslash after "share", and a share with no further
    // separator leaves nothing to create.
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        start = wide.find(L'\\', 4);
    } else if (wide.rfind(L"\\\\", 0) == 0) {
        const auto server_end = wide.find(L'\\', 2);
        start = (server_end == std::wstring::npos) ? wide.size() : wide.find(L'\\', server_end + 1);
    } else if (wide.size() >= 2 && wide[1] == L':') {
        start = 2;
    }
    if (start == std::wstring::npos) {
        start = wide.size();
    }
    // Each backslash past the root ends one prefix, and the full path is the last: "C:\a\b" tries
    // "C:\a", then "C:\a\b".
    for (std::size_t pos = start + 1; pos <= wide.size(); ++pos) {
        if (pos == wide.size() || wide[pos] == L'\\') {
            const std::wstring prefix = wide.substr(0, pos);
            if (!CreateDirectoryW(prefix.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS && !is_directory_wide(prefix)) {
                // Keep going only when the folder is there anyway (e.g. access denied on a
                // drive root); otherwise nothing below can be made.
                if (GetFileAttributesW(prefix.c_str()) == INVALID_FILE_ATTRIBUTES) {
                    return false;
                }
            }
        }
    }
    // The answer is whether the whole path is now a folder, so a file already at that name gives
    // false.
    return is_directory_wide(wide);
}

bool os_remove_file(const std::string& path) {
    const std::wstring wide = wide_path(path);
    return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

// CREATE_NEW makes this fail when the file exists; a file left half-written or failing to close is
// deleted again.
bool os_create_file_exclusive(const std::string& path, std::string_view bytes) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) {
        return false;
    }
    Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return false;
    }
    const bool ok = write_all(file.get(), bytes);
    if (!file.close() || !ok) {
        DeleteFileW(wide.c_str());
        return false;
    }
    return true;
}

bool os_rename_file_exclusive(const std::string& old_path, const std::string& new_path) {
    const std::wstring from = wide_path(old_path);
    const std::wstring to = wide_path(new_path);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name exists.
    return !from.empty() && !to.empty() && MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

// out is cleared first, so a failure leaves it empty. No backslash is added after a trailing
// colon, so "C:" searches "C:*", the current folder of drive C. Entries come in the order
// FindNextFileW returns them, without "." and "..".
bool os_list_directory(const std::string& folder, std::vector<DirEntry>& out) {
    out.clear();
    std::wstring pattern = wide_path(folder);
    if (pattern.empty()) {
        return false;
    }
    if (pattern.back() != L'\\' && pattern.back() != L':') {
        pattern += L'\\';
    }
    pattern += L'*';
    WIN32_FIND_DATAW data;
    FindCloser find{FindFirstFileW(pattern.c_str(), &data)};
    if (find.handle == INVALID_HANDLE_VALUE) {
        // An existing empty folder still lists "." and ".."; this is a missing folder or a file.
        return false;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        DirEntry entry;
        entry.name = from_wide(name);
        entry.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        out.push_back(std::move(entry));
    } while (FindNextFileW(find.handle, &data));
    return true;
}

}  // namespace os_files

// Anything but a length that fits the buffer gives an empty folder. Trailing backslashes are
// trimmed but a drive root keeps its own: "C:\Temp\" becomes "C:\Temp", while "C:\" stays as it
// is.
std::string temp_directory() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    std::wstring folder =
        (length > 0 && length <= MAX_PATH + 1) ? std::wstring(buffer, length) : L"";
    while (folder.size() > 3 && folder.back() == L'\\') {
        folder.pop_back();
    }
    if (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') {
        folder.pop_back();
    }
    return from_wide(folder);
}

}  // namespace platform
