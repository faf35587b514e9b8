// The add-on files of the settings window: programs fetched into the run directory (not shop
// data). The install window (addon_download.h) asks here whether a file is there and verified,
// and hands over a finished download, which is checked and given its name here.
#pragma once
#include <string>
#include <string_view>

namespace settings {

// The run directory's file of that name.
std::string add_on_path(const std::string& file_name);
// Whether the file's SHA-256 is `sha256` (hex, ASCII case ignored); false for a missing file or
// an empty digest.
bool add_on_verifies(const std::string& path, std::string_view sha256);
// A finished download at `temporary`: when its digest matches it replaces `target` (an old file
// goes first) and true; otherwise it is removed and false (also when the rename fails).
bool install_downloaded_add_on(const std::string& temporary, const std::string& target,
                               std::string_view sha256);

}  // namespace settings
