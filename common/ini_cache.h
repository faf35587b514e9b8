// The INI engine's locks and cache, inside the engine (callers include common/ini_file.h): one
// process-wide lock per file, and the parses of files kept by path within a byte budget. While a
// file's lock is held, the parse loaded first (or written last) stands for the file, so that a
// caller reading many keys under one IniLock sees one state of the file and looks at the disk
// once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/ini_parse.h"
#include "platform/files.h"

namespace ini::detail {

// The lock of one file with what its holder has seen of the file (defined in ini_cache.cpp).
struct FileLock;

// Holds the lock of the file at `path` for its lifetime (re-entrant on one thread). When the
// outermost hold ends, the parse the hold saw is let go.
class HeldLock {
  public:
    explicit HeldLock(std::string_view path);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    FileLock& lock() const { return *lock_; }

  private:
    std::shared_ptr<FileLock> lock_;
};

// The parsed file at `path`, or nullptr when it is missing or unreadable. Called with the file's
// lock held: within one hold of the lock the file is looked at once.
std::shared_ptr<const Parsed> load(const std::string& path, FileLock& lock);
// load(), giving the parse's version instead: a number other than 0 that a later load gives again
// only for the same parse, unchanged (the file seen unchanged, nothing written); 0 when the file
// is missing or unreadable. Called with the file's lock held.
std::uint64_t load_version(const std::string& path, FileLock& lock);
// Writes the parsed file's bytes and keeps the parse in the cache (a null parse writes nothing
// and drops the cached one). False when nothing was written. Called with the file's lock held.
bool store(const std::string& path, std::shared_ptr<const Parsed> parsed,
           platform::Durability durability, FileLock& lock);
// The parse to be changed in place, when this caller holds the only reference to it and to its
// structure; nullptr otherwise. The cache's entry and the lock's pin are let go first (a store
// replaces them), and while the file's lock is held no other reference can be taken: every
// other holder of a parse reached it through them.
Parsed* take_exclusive(std::shared_ptr<const Parsed>& parsed, FileLock& lock);

}  // namespace ini::detail
