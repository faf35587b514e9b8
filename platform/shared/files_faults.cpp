// The fault-injecting FileSystem of the tests: counts, fails on demand, and keeps the durable
// state of what it changed so that a power cut can be played back.
#include "platform/files_faults.h"

namespace platform {

// base_ is held by reference, and every operation ends up in it.
FaultyFiles::FaultyFiles(FileSystem& base) : base_(base) {}

// Resets all state. n is the 1-based number of the matching operation kind at which the fault
// fires, because strikes pre-increments: n = 1 hits the first write. Pre-images are tracked only
// for power_cut.
void FaultyFiles::arm(Fault fault, int n) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    at_ = n;
    space_.reset();
    counts_ = {};
    fired_ = false;
    cut_ = false;
    tracking_ = fault == Fault::power_cut;
    durable_.clear();
}

// arm takes the lock itself, so the lock here is taken only after arm returns.
void FaultyFiles::fill_disk_after(std::uint64_t bytes) {
    arm(Fault::none);
    std::lock_guard lock(mutex_);
    space_ = bytes;
}

FaultyFiles::Counts FaultyFiles::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

bool FaultyFiles::fired() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

bool FaultyFiles::strikes(Kind kind, std::uint64_t bytes) {
    int count = 0;
    switch (kind) {
        case Kind::write:
            count = ++counts_.writes;
            break;
        case Kind::rename:
            count = ++counts_.renames;
            break;
        case Kind::sync:
            count = ++counts_.syncs;
            break;
    }
    if (kind == Kind::write) {
        // A full disk stays full.
        if (fired_ && (fault_ == Fault::disk_full || space_)) {
            return true;
        }
        if (space_ && counts_.bytes + bytes > *space_) {
            fired_ = true;
            return true;
        }
        // The write itself succeeds. With cut_ set, made_durable no longer drops entries, so
        // restore_after_power_cut rolls back everything touched since arm.
        if (fault_ == Fault::power_cut && count == at_) {
            fired_ = true;
            cut_ = true;
            return false;  // the program goes on; nothing from here on is durable
        }
    }
    const bool armed_kind =
        (kind == Kind::write && (fault_ == Fault::write_fails || fault_ == Fault::disk_full)) ||
        (kind == Kind::rename && fault_ == Fault::rename_fails) ||
        (kind == Kind::sync && fault_ == Fault::sync_fails);
    // Only the nth operation of the armed kind fails. disk_full keeps failing afterwards through
    // the first check above.
    if (armed_kind && count == at_) {
        fired_ = true;
        return true;
    }
    return false;
}

// A pre-image is saved only the first time a path is touched while tracking. The key is the native
// path, so different spellings of one file share an entry. An empty image (no file, a directory,
// or a failed read) makes restore remove the file.
void FaultyFiles::before_change(const std::string& path) {
    if (!tracking_) {
        return;
    }
    const std::string key = native_path(path);
    if (durable_.count(key) != 0) {
        return;
    }
    std::optional<std::string> image;
    const FileStamp stamp = base_.stat_file(path);
    if (stamp.exists && !stamp.is_directory) {
        std::string bytes;
        if (base_.read_file(path, bytes)) {
            image = std::move(bytes);
        }
    }
    durable_.emplace(key, Durable{path, std::move(image)});
}

// Once a synced change succeeds before the cut, the current content counts as durable, and restore
// leaves that path alone.
void FaultyFiles::made_durable(const std::string& path) {
    if (tracking_ && !cut_) {
        durable_.erase(native_path(path));
    }
}

// Works directly on base_, so nothing here is counted or struck. Writing `&& ok` last means every
// entry is attempted even after a failure. The final count_file_change lets readers of
// change_count see the rollback.
bool FaultyFiles::restore_after_power_cut() {
    std::lock_guard lock(mutex_);
    bool ok = true;
    for (const auto& [key, durable] : durable_) {
        if (durable.bytes) {
            ok = base_.write_file_atomic(durable.path, *durable.bytes, Durability::synced) && ok;
        } else if (base_.stat_file(durable.path).exists) {
            ok = base_.remove_file(durable.path) && ok;
        }
    }
    durable_.clear();
    fault_ = Fault::none;
    tracking_ = false;
    cut_ = false;
    count_file_change();
    return ok;
}

bool FaultyFiles::read_file(const std::string& path, std::string& bytes) {
    return base_.read_file(path, bytes);
}

bool FaultyFiles::write_file_atomic(const std::string& path, std::string_view bytes,
                                    Durability durability) {
    std::lock_guard lock(mutex_);
    const bool synced = durability == Durability::synced;
    // In the order of the steps: write the temporary file, sync it, rename it over the target.
    if (strikes(Kind::write, bytes.size()) || (synced && strikes(Kind::sync)) ||
        strikes(Kind::rename)) {
        return false;
    }
    before_change(path);
    // On a base failure the bytes are not added, but the pre-image recorded just before stays
    // tracked.
    if (!base_.write_file_atomic(path, bytes, durability)) {
        return false;
    }
    counts_.bytes += bytes.size();
    if (synced) {
        made_durable(path);
    }
    return true;
}

bool FaultyFiles::append_file(const std::string& path, std::string_view bytes,
                              Durability durability) {
    std::lock_guard lock(mutex_);
    const bool synced = durability == Durability::synced;
    if (strikes(Kind::write, bytes.size()) || (synced && strikes(Kind::sync))) {
        return false;
    }
    before_change(path);
    if (!base_.append_file(path, bytes, durability)) {
        return false;
    }
    counts_.bytes += bytes.size();
    if (synced) {
        made_durable(path);  // the file's sync takes the earlier appends along
    }
    return true;
}

FileStamp FaultyFiles::stat_file(const std::string& path) {
    return base_.stat_file(path);
}

bool FaultyFiles::make_directories(const std::string& path) {
    return base_.make_directories(path);
}

// Removal is never struck, but it is tracked so a power cut can bring the file back.
bool FaultyFiles::remove_file(const std::string& path) {
    std::lock_guard lock(mutex_);
    before_change(path);
    return base_.remove_file(path);
}

bool FaultyFiles::create_file_exclusive(const std::string& path, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    // Only the write kind is struck here. The file is never marked durable, so a power cut removes
    // or restores it.
    if (strikes(Kind::write, bytes.size())) {
        return false;
    }
    before_change(path);
    if (!base_.create_file_exclusive(path, bytes)) {
        return false;
    }
    counts_.bytes += bytes.size();
    return true;
}

bool FaultyFiles::list_directory(const std::string& folder, std::vector<DirEntry>& out) {
    return base_.list_directory(folder, out);
}

}  // namespace platform
