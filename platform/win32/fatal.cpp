// The error box and the immediate end of the process on Windows.
#include <windows.h>

#include <cstdio>

#include "platform/environment.h"
#include "platform/fatal.h"
#include "platform/shared/internal.h"
#include "platform/win32/wide.h"

namespace platform {

namespace detail {

void write_stderr(std::string_view bytes) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) {
        return;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(err, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                       nullptr) ||
            written == 0) {
            return;
        }
        done += written;
    }
}

}  // namespace detail

void show_error_box(const std::string& caption, const std::string& text) {
    const auto target = get_env("CARDBOT_ERROR_BOX");
    if (target && *target == "stderr") {
        std::fflush(stderr);
        detail::write_error_box_to_stderr(caption, text);
        return;
    }
    // The wide call shows the GBK text right whatever the system's ANSI code page is.
    const std::wstring wide_text = detail::to_wide(text);
    const std::wstring wide_caption = detail::to_wide(caption);
    MessageBoxW(nullptr, wide_text.c_str(), wide_caption.c_str(), MB_ICONERROR | MB_SETFOREGROUND);
}

void terminate_process(int exit_code) {
    // The program's stdio buffers are written out. TerminateProcess, unlike ExitProcess, runs
    // no library unload notification, no atexit handler and no static destructor.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
    // Not reached; should the call ever fail, the process still must not go on.
    ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace platform
