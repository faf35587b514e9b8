// The error box and the immediate end of the process on Linux.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fatal.h"
#include "platform/shared/internal.h"

namespace platform {

namespace detail {

void write_stderr(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace detail

void show_error_box(const std::string& caption, const std::string& text) {
    std::fflush(stderr);  // what the program wrote before stays in front of the box
    detail::write_error_box_to_stderr(caption, text);
}

void terminate_process(int exit_code) {
    // The program's stdio buffers are written out; atexit handlers, static destructors and
    // library unload routines are skipped (_exit).
    std::fflush(nullptr);
    ::_exit(exit_code);
}

}  // namespace platform
