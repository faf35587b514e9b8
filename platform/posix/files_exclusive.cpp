// Exclusive creation of a file on Linux (lock files).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace platform {

// Creates the file only if nothing exists at the path, then writes bytes into it. An empty native
// path, or one ending in a slash, is refused before any open.
bool create_file_exclusive(const std::string& path, std::string_view bytes) {
    const std::string native = native_path(path);
    if (native.empty() || native.back() == '/') {
        return false;
    }
    // O_CREAT with O_EXCL fails when the file already exists, so of two callers racing for the
    // same lock file only one gets a descriptor.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    // write() may store fewer bytes than asked, so the loop goes on from done; EINTR retries,
    // while zero or an error ends the loop as a failure.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = (::close(fd) == 0) && ok;
    // A failed write or close removes the partial file, so no broken lock is left behind.
    if (!ok) {
        ::unlink(native.c_str());
    }
    return ok;
}

}  // namespace platform
