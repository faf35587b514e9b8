// The file operations of both builds go to the installed FileSystem: the OS's own unless a test
// installed another.
#include <atomic>
#include <cstdint>

#include "platform/files.h"
#include "platform/shared/os_files.h"

namespace platform {

namespace {

// The OS's own operations as the default layer.
class OsFileSystem final : public FileSystem {
  public:
    // Each override forwards unchanged to the matching os_files function, with no counting or
    // checks of its own.
    bool read_file(const std::string& path, std::string& bytes) override {
        return os_files::os_read_file(path, bytes);
    }
    bool write_file_atomic(const std::string& path, std::string_view bytes,
                           Durability durability) override {
        return os_files::os_write_file_atomic(path, bytes, durability);
    }
    bool append_file(const std::string& path, std::string_view bytes,
                     Durability durability) override {
        return os_files::os_append_file(path, bytes, durability);
    }
    FileStamp stat_file(const std::string& path) override { return os_files::os_stat_file(path); }
    bool make_directories(const std::string& path) override {
        return os_files::os_make_directories(path);
    }
    bool remove_file(const std::string& path) override { return os_files::os_remove_file(path); }
    bool create_file_exclusive(const std::string& path, std::string_view bytes) override {
        return os_files::os_create_file_exclusive(path, bytes);
    }
    bool list_directory(const std::string& folder, std::vector<DirEntry>& out) override {
        return os_files::os_list_directory(folder, out);
    }
};

// Null means the OS layer is used. install_file_system swaps the pointer, and nothing here deletes
// what it points to.
std::atomic<FileSystem*> installed{nullptr};
// Bumped by every operation that may change a file: write, append, remove, exclusive create and
// rename. It is also bumped on install and by count_file_change. make_directories is not counted.
// Readers compare two change_count() values to tell whether anything may have changed in between.
std::atomic<std::uint64_t> changes{0};

// The result of an operation that may have changed a file, counted once it has returned.
bool counted(bool result) {
    // The count is taken whether the result is true or false, so a failed write still counts as a
    // possible change. The release store pairs with the acquire load in change_count.
    changes.fetch_add(1, std::memory_order_release);
    return result;
}

FileSystem& files() {
    // The acquire load pairs with the exchange in install_file_system, so a newly installed layer
    // is seen complete.
    FileSystem* current = installed.load(std::memory_order_acquire);
    return current != nullptr ? *current : os_file_system();
}

}  // namespace

FileSystem& os_file_system() {
    // A function-local static: built on first use, with initialisation made thread-safe by the
    // language.
    static OsFileSystem os;
    return os;
}

FileSystem* install_file_system(FileSystem* files) {
    // The previous layer is returned so that a caller can put it back later.
    FileSystem* previous = installed.exchange(files, std::memory_order_acq_rel);
    changes.fetch_add(1, std::memory_order_release);  // other files may be seen from now on
    return previous;
}

bool read_file(const std::string& path, std::string& bytes) {
    return files().read_file(path, bytes);
}

bool write_file_atomic(const std::string& path, std::string_view bytes, Durability durability) {
    return counted(files().write_file_atomic(path, bytes, durability));
}

bool append_file(const std::string& path, std::string_view bytes, Durability durability) {
    return counted(files().append_file(path, bytes, durability));
}

FileStamp stat_file(const std::string& path) {
    return files().stat_file(path);
}

bool path_exists(const std::string& path) {
    return files().stat_file(path).exists;
}

bool is_directory(const std::string& path) {
    return files().stat_file(path).is_directory;
}

// Not counted, unlike the other changing operations.
bool make_directories(const std::string& path) {
    return files().make_directories(path);
}

bool remove_file(const std::string& path) {
    return counted(files().remove_file(path));
}

bool create_file_exclusive(const std::string& path, std::string_view bytes) {
    return counted(files().create_file_exclusive(path, bytes));
}

bool list_directory(const std::string& folder, std::vector<DirEntry>& out) {
    return files().list_directory(folder, out);
}

std::uint64_t change_count() {
    return changes.load(std::memory_order_acquire);
}

void count_file_change() {
    changes.fetch_add(1, std::memory_order_release);
}

// A FileSystem that does not override this renames straight through the OS, bypassing its own
// layer.
bool FileSystem::rename_file_exclusive(const std::string& old_path, const std::string& new_path) {
    return os_files::os_rename_file_exclusive(old_path, new_path);
}

bool rename_file_exclusive(const std::string& old_path, const std::string& new_path) {
    return counted(files().rename_file_exclusive(old_path, new_path));
}

}  // namespace platform
