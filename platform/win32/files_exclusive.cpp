// Exclusive creation of a file on Windows (lock files).
#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/win32/wide.h"

namespace platform {

bool create_file_exclusive(const std::string& path, std::string_view bytes) {
    const std::wstring wide = detail::wide_path(path);
    if (wide.empty() || wide.back() == L'\\') {
        return false;
    }
    // Others may read the file (to see who holds a lock) and delete it (a stale lock).
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = (CloseHandle(file) != 0) && ok;
    if (!ok) {
        DeleteFileW(wide.c_str());
    }
    return ok;
}

}  // namespace platform
