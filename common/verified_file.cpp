/*
 * Gives a downloaded file its final name only once its SHA-256 hex digest, compared with ASCII
 * case ignored, matches the expected one.
 */
#include "common/verified_file.h"

#include "common/gbk_text.h"
#include "common/sha256.h"
#include "platform/files.h"

namespace helpers {

bool file_verifies(const std::string& path, std::string_view sha256) {
    std::string bytes;
    if (sha256.empty() || !platform::read_file(path, bytes)) {
        return false;
    }
    return gbk::equals_nocase(sha256_hex(bytes), sha256);
}

bool install_verified_file(const std::string& temporary, const std::string& target,
                           std::string_view sha256) {
    if (!file_verifies(temporary, sha256)) {
        platform::remove_file(temporary);
        return false;
    }
    // The old target goes before the rename; when the rename then fails, the download is removed
    // too and the old target is not restored.
    platform::remove_file(target);
    if (!platform::rename_file_exclusive(temporary, target)) {
        platform::remove_file(temporary);
        return false;
    }
    return true;
}

}  // namespace helpers
