// Files and folders by GBK path (over platform/files.h and platform/modules.h).
// - file_exists: a file or folder is there; is_directory: a folder is there.
// - make_directory_path: creates every missing folder of the path; 1 when the folder exists
//   afterwards, else 0.
// - remove_file: deletes a file (never a folder); failures are not reported.
// - run_directory: the folder of the host's executable, without a final separator.
// - join_path: folder + exactly one "\" + name ("" folder gives the name).
// - list_files_to_box: adds the names of the files under a folder (recursively) that match a
//   wildcard pattern and contain a filter text to a list box; the files of a folder come before
//   those of its sub-folders; folders whose names begin with "." are not entered, nor a folder
//   that leads back to one being listed (a link loop) or one deeper than 64 levels. The thread's
//   window messages are processed after each entry.
#pragma once
#include <string>
#include <string_view>

namespace helpers {

struct ListBox {
    virtual ~ListBox();
    virtual void add_item(const std::string& item) = 0;
};

struct Label {
    virtual ~Label();
    virtual void set_caption(const std::string& caption) = 0;
};

bool file_exists(const std::string& path);
bool is_directory(const std::string& path);
int make_directory_path(const std::string& folder);
void remove_file(const std::string& path);
std::string run_directory();
std::string join_path(std::string_view folder, std::string_view name);

// True when `name` matches the wildcard `pattern`: "*" any run of characters, "?" exactly one
// character, ASCII letters regardless of case; a pattern ending in ".*" also matches the name
// without that ending ("*.*" matches every name, as on Windows).
bool wildcard_match(std::string_view name, std::string_view pattern);

// `folder` gets a final "\" when it has none and `*pattern` becomes "*.*" when empty (both in
// the caller's texts; a null pattern means "*.*"). A name is taken when its lower-case form
// contains the lower-case `filter` (an empty filter takes every name) and added as folder + name
// when `full_path`, else as the bare name. `label` (when given) shows folder + name of every
// file found. An empty folder or a null box lists nothing.
void list_files_to_box(std::string& folder, ListBox* box, std::string* pattern = nullptr,
                       std::string_view filter = {}, Label* label = nullptr,
                       bool full_path = false);

}  // namespace helpers
