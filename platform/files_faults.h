// A FileSystem for tests that fails on demand (install it with install_file_system). It passes
// every operation to another FileSystem (the OS's own by default), counts the operations that
// change files, and makes one of them fail:
// - writes: write_file_atomic, append_file and create_file_exclusive (remove_file is not a write);
// - renames: write_file_atomic (its last step renames the new file over the old one);
// - syncs: write_file_atomic and append_file with Durability::synced.
// A failed operation returns false and leaves the files as the OS layer leaves them after that
// failure: nothing changed (the temporary file of a rewrite is removed, the partial bytes of an
// append are taken back off, a partly created file is removed).
//
// Power cut model (deterministic): a file's durable state is what it held when the wrapper was
// armed, or after the last synced write or append to it (fsync of the file, rename, fsync of the
// folder). Every other change (a write or append with Durability::normal, create_file_exclusive,
// remove_file) is not durable until a synced operation on the same path. A power cut armed at
// write n strikes just before that write: from then on every operation still reaches the disk
// (the program runs on, as a program that does not know it is dead) but none becomes durable.
// restore_after_power_cut() then puts every path back into its durable state as of the cut (a
// file that had none is removed): an unsynced rewrite is lost with its rename, an unsynced
// append is lost, a lock file created or removed since is back as it was. Folders made by
// make_directories stay. Paths are told apart by native_path (on Windows: as written).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

class FaultyFiles final : public FileSystem {
  public:
    enum class Fault {
        none,
        write_fails,   // the n-th write fails (only that one)
        disk_full,     // the n-th write and every write after it fail
        rename_fails,  // the n-th rename fails (only that one)
        sync_fails,    // the n-th sync fails (only that one)
        power_cut,     // the power goes just before the n-th write
    };
    // Operations counted since the last arm().
    struct Counts {
        int writes = 0;
        int renames = 0;
        int syncs = 0;
        std::uint64_t bytes = 0;  // given to writes and appends that succeeded
    };

    explicit FaultyFiles(FileSystem& base = os_file_system());

    // Counts from zero again and arms `fault` at the n-th operation of its kind (1-based; a
    // power cut and a full disk count writes). Fault::none only counts. What a previous power
    // cut left unrestored is forgotten.
    void arm(Fault fault, int n = 1);
    // Counts from zero again; the disk takes `bytes` more bytes: the write that would go past
    // them fails, and so does every write after it.
    void fill_disk_after(std::uint64_t bytes);
    Counts counts() const;
    // The armed fault (or full disk) has struck.
    bool fired() const;
    // After a power cut: every path back to its durable state as of the cut (see above); then
    // no fault is armed. False when a path could not be restored.
    bool restore_after_power_cut();

    bool read_file(const std::string& path, std::string& bytes) override;
    bool write_file_atomic(const std::string& path, std::string_view bytes,
                           Durability durability) override;
    bool append_file(const std::string& path, std::string_view bytes,
                     Durability durability) override;
    FileStamp stat_file(const std::string& path) override;
    bool make_directories(const std::string& path) override;
    bool remove_file(const std::string& path) override;
    bool create_file_exclusive(const std::string& path, std::string_view bytes) override;
    bool list_directory(const std::string& folder, std::vector<DirEntry>& out) override;

  private:
    enum class Kind { write, rename, sync };
    // Counts one operation of the kind; true when it must fail. Called with mutex_ held.
    bool strikes(Kind kind, std::uint64_t bytes = 0);
    // Remembers the path's durable state before an unsynced change. Called with mutex_ held.
    void before_change(const std::string& path);
    // The path is durable as it stands now (a synced operation succeeded). Called with mutex_
    // held.
    void made_durable(const std::string& path);

    FileSystem& base_;
    mutable std::mutex mutex_;
    Fault fault_ = Fault::none;
    int at_ = 0;
    std::optional<std::uint64_t> space_;
    Counts counts_;
    bool fired_ = false;
    bool cut_ = false;
    bool tracking_ = false;
    // The durable state of a path changed since: its bytes (nothing: no durable file).
    struct Durable {
        std::string path;  // as first given
        std::optional<std::string> bytes;
    };
    std::map<std::string, Durable> durable_;  // by native path
};

}  // namespace platform
