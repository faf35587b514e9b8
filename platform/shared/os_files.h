// The OS's own file operations, one definition per build (posix/files.cpp, win32/files.cpp);
// shared/files.cpp makes them the default FileSystem. Contracts as in platform/files.h.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform::os_files {

bool os_read_file(const std::string& path, std::string& bytes);
bool os_write_file_atomic(const std::string& path, std::string_view bytes, Durability durability);
bool os_append_file(const std::string& path, std::string_view bytes, Durability durability);
FileStamp os_stat_file(const std::string& path);
bool os_make_directories(const std::string& path);
bool os_remove_file(const std::string& path);
bool os_create_file_exclusive(const std::string& path, std::string_view bytes);
bool os_rename_file_exclusive(const std::string& old_path, const std::string& new_path);
bool os_list_directory(const std::string& folder, std::vector<DirEntry>& out);

}  // namespace platform::os_files
