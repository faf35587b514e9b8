// The add-on files in the run directory.
#include "plugin/settings/addon_files.h"

#include "common/file_helpers.h"
#include "common/gbk_text.h"
#include "common/sha256.h"
#include "platform/files.h"

namespace settings {

std::string add_on_path(const std::string& file_name) {
    return helpers::join_path(helpers::run_directory(), file_name);
}

// An empty digest returns false before the file is read. Otherwise the whole file is read and its
// hex digest is compared with sha256, ignoring ASCII case.
bool add_on_verifies(const std::string& path, std::string_view sha256) {
    std::string bytes;
    if (sha256.empty() || !platform::read_file(path, bytes)) {
        return false;
    }
    return gbk::equals_nocase(helpers::sha256_hex(bytes), sha256);
}

// The target is removed before the rename, so when the rename fails both the old target and the
// temporary file are gone and false is returned.
bool install_downloaded_add_on(const std::string& temporary, const std::string& target,
                               std::string_view sha256) {
    if (!add_on_verifies(temporary, sha256)) {
        platform::remove_file(temporary);
        return false;
    }
    platform::remove_file(target);
    if (!platform::rename_file_exclusive(temporary, target)) {
        platform::remove_file(temporary);
        return false;
    }
    return true;
}

}  // namespace settings
