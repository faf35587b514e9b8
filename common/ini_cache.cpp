// The INI engine's locks and cache: a lock per file (by path, letters folded, '/' and '\' alike),
// and a cache of parses in order of use within a byte budget, each validated by the file's size
// and modification time when the file is looked at again.
#include "common/ini_cache.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/ini_file.h"

namespace ini::detail {

namespace {

// Lock and cache key: ASCII letters folded, '/' and '\' alike (outside double-byte characters),
// written to `data` (path.size() bytes). Eight ASCII bytes at a time while there are (a path is
// asked for at every access), then byte by byte from the first byte that is not ASCII.
void normalise_path_into(std::string_view path, char* data) {
    if (path.empty()) {
        return;
    }
    std::memcpy(data, path.data(), path.size());
    const std::size_t size = path.size();
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if ((word & kHigh) != 0) {
            break;
        }
        // Each byte is below 0x80, so no sum below carries into the next byte.
        const std::uint64_t upper =
            (word + (0x80 - 'A') * kOnes) & ~(word + (0x80 - 'Z' - 1) * kOnes) & kHigh;
        word |= upper >> 2;  // 'A'..'Z' + 0x20
        // A byte of `other` is 0 where the byte is a backslash; below 0x80, adding 0x7F sets its
        // high bit unless it is 0.
        const std::uint64_t other = word ^ ('\\' * kOnes);
        const std::uint64_t backslash = ~(other + 0x7F * kOnes) & kHigh;
        word ^= (backslash >> 7) * ('\\' ^ '/');
        std::memcpy(data + i, &word, 8);
    }
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') {
                data[i] = static_cast<char>(c - 'A' + 'a');
            } else if (c == '\\') {
                data[i] = '/';
            }
        } else if (gbk::is_lead_byte(c) && i + 1 < size &&
                   is_trail_byte(static_cast<unsigned char>(data[i + 1]))) {
            ++i;  // a double-byte character stays as it is
        }
    }
}

std::string normalise_path(std::string_view path) {
    std::string key(path.size(), '\0');
    normalise_path_into(path, key.data());
    return key;
}

}  // namespace

struct CacheEntry;

// The lock of one file, with what its holder has seen of the file: while the lock is held, the
// parse loaded first (or written last) stands for the file, so that a caller reading many keys
// under one IniLock sees one state of the file and looks at the disk once. Only the holder
// touches `depth` and `pinned`.
struct FileLock : std::enable_shared_from_this<FileLock> {
    explicit FileLock(std::string key_) : key(std::move(key_)) {}

    const std::string key;  // the path's lock and cache key
    std::recursive_mutex mutex;
    int depth = 0;
    std::shared_ptr<const Parsed> pinned;
    std::uint64_t pinned_generation = 0;
    std::uint64_t pinned_version = 0;  // the version of `pinned` (see load_version)
    // The file's cache entry, when it has one (both guarded by the cache's mutex): an access
    // that holds the lock finds it without looking the path up again.
    std::list<CacheEntry>::iterator entry{};
    bool cached = false;
};

// The moment of a look at the disk: the check under way and the file layer's change count.
struct Look {
    std::uint64_t check = 0;
    std::uint64_t changes = 0;

    bool operator==(const Look&) const = default;
};

struct CacheEntry {
    std::string key;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::size_t bytes = 0;  // memory of the parse (footprint())
    std::shared_ptr<const Parsed> parsed;
    std::uint64_t version = 0;  // given when the parse was read or written (see load_version)
    bool own = false;           // in an own folder
    Look looked;                // when the file was last seen to match
    // The file's lock, kept while its parse is cached (the registry holds locks weakly: a file
    // read now and then would get a new lock at every access).
    std::shared_ptr<FileLock> lock;
};

namespace {

// Raised by clear_cache(): a pinned parse of an older generation is looked at again.
std::atomic<std::uint64_t> cache_generation{0};

// The last version given to a parse read from the disk or written (never 0).
std::atomic<std::uint64_t> last_version{0};
std::uint64_t new_version() {
    return ++last_version;
}

// Looked up by a key as a view (a path's key is made on the stack at every access).
struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
        return std::hash<std::string_view>{}(key);
    }
};
using LockRegistry =
    std::unordered_map<std::string, std::weak_ptr<FileLock>, KeyHash, std::equal_to<>>;

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

LockRegistry& registry() {
    static LockRegistry locks;
    return locks;
}

std::shared_ptr<FileLock> file_lock(std::string_view key) {
    std::lock_guard<std::mutex> guard(registry_mutex());
    LockRegistry& locks = registry();
    auto found = locks.find(key);
    if (found == locks.end()) {
        found = locks.emplace(std::string(key), std::weak_ptr<FileLock>()).first;
    }
    std::shared_ptr<FileLock> lock = found->second.lock();
    if (!lock) {
        lock = std::make_shared<FileLock>(found->first);
        found->second = lock;
    }
    if (locks.size() > 256) {
        for (auto it = locks.begin(); it != locks.end();) {
            it = it->second.expired() ? locks.erase(it) : std::next(it);
        }
    }
    return lock;
}

// The lock of the file at `path`.
std::shared_ptr<FileLock> lock_for(std::string_view path) {
    char buffer[512];
    if (path.size() <= sizeof buffer) {
        normalise_path_into(path, buffer);
        return file_lock(std::string_view(buffer, path.size()));
    }
    return file_lock(normalise_path(path));
}

// ---------------------------------------------------------------------------------------------
// Cache: a list in order of use (most recent first) and a hash of path key -> list position.
//
// A cached parse stands for its file while the file's size and modification time are those it
// was read or written with. A file of an own folder (set_own_folders) is looked at on the disk
// again only when a check began (begin_check) or the file layer counted a change
// (platform::change_count) since the last look; any other file at every first access of a lock
// hold.

std::atomic<std::uint64_t> check_generation{1};

// Taken before the look at the disk, so that a change or check that comes during it makes the
// next access look again.
Look look_now() {
    Look look;
    look.check = check_generation.load(std::memory_order_acquire);
    look.changes = platform::change_count();
    return look;
}

// Parses taken out of the cache, released (outside the cache's mutex) when it goes.
struct Dropped {
    std::vector<std::shared_ptr<const Parsed>> parses;
    Dropped() = default;
    Dropped(const Dropped&) = delete;
    Dropped& operator=(const Dropped&) = delete;
    ~Dropped() {
        for (std::shared_ptr<const Parsed>& parsed : parses) {
            release(parsed);
        }
    }
};

struct Cache {
    std::mutex mutex;
    std::list<CacheEntry> order;
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> index;
    std::size_t bytes = 0;  // sum of the entries' bytes
    std::size_t budget = kDefaultCacheBudget;
    std::vector<std::string> own_folders;  // path keys, each ending with '/'

    // Whether the file of this path key lies directly in an own folder.
    bool is_own(const std::string& key) const {
        const std::size_t slash = key.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        const std::string_view folder = std::string_view(key).substr(0, slash + 1);
        return std::find(own_folders.begin(), own_folders.end(), folder) != own_folders.end();
    }

    void erase(std::list<CacheEntry>::iterator it, Dropped& dropped) {
        it->lock->cached = false;
        bytes -= it->bytes;
        dropped.parses.push_back(std::move(it->parsed));
        index.erase(it->key);
        order.erase(it);
    }
    void erase(const std::string& key, Dropped& dropped) {
        const auto it = index.find(key);
        if (it != index.end()) {
            erase(it->second, dropped);
        }
    }
    // Least recently used entries go until the bytes fit the budget.
    void evict(Dropped& dropped) {
        while (bytes > budget && !order.empty()) {
            erase(std::prev(order.end()), dropped);
        }
    }
};

Cache& cache() {
    static Cache instance;
    return instance;
}

void cache_drop(const std::string& key) {
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.erase(key, dropped);
}

// The cached parse of an own file that needs no look at the disk: looked at in this check, with
// no change counted since. nullptr otherwise. Called with the file's lock held.
std::shared_ptr<const Parsed> cache_get_unchanged(FileLock& lock, const Look& look,
                                                  std::uint64_t& version) {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    if (!lock.cached || !lock.entry->own || !(lock.entry->looked == look)) {
        return nullptr;
    }
    c.order.splice(c.order.begin(), c.order, lock.entry);
    version = lock.entry->version;
    return lock.entry->parsed;
}

// The cached parse when the file still has its size and modification time (`look`: when they
// were taken).
std::shared_ptr<const Parsed> cache_get(const std::string& key, const platform::FileStamp& st,
                                        const Look& look, std::uint64_t& version) {
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    const auto it = c.index.find(key);
    if (it == c.index.end()) {
        return nullptr;
    }
    if (it->second->size != st.size || it->second->mtime_ns != st.mtime_ns) {
        c.erase(it->second, dropped);
        return nullptr;
    }
    it->second->looked = look;
    c.order.splice(c.order.begin(), c.order, it->second);
    version = it->second->version;
    return it->second->parsed;
}

// Keeps the parse as the newest entry when it fits the budget (the lock's pin keeps it for the
// hold either way), evicting the least recently used ones as needed. `look`: when the file was
// seen to hold what the parse holds.
void cache_put(const std::string& key, const platform::FileStamp& st,
               std::shared_ptr<const Parsed> parsed, std::uint64_t version, const Look& look,
               FileLock& lock) {
    const std::size_t bytes = footprint(*parsed);
    std::shared_ptr<FileLock> kept = lock.shared_from_this();
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.erase(key, dropped);
    if (bytes > c.budget) {
        return;
    }
    c.order.push_front(CacheEntry{key, st.size, st.mtime_ns, bytes, std::move(parsed), version,
                                  c.is_own(key), look, std::move(kept)});
    c.index[key] = c.order.begin();
    lock.entry = c.order.begin();
    lock.cached = true;
    c.bytes += bytes;
    c.evict(dropped);
}

void pin(FileLock& lock, std::shared_ptr<const Parsed> parsed, std::uint64_t version) {
    lock.pinned = std::move(parsed);
    lock.pinned_generation = cache_generation.load();
    lock.pinned_version = version;
}

}  // namespace

HeldLock::HeldLock(std::string_view path) : lock_(lock_for(path)) {
    lock_->mutex.lock();
    ++lock_->depth;
}

HeldLock::~HeldLock() {
    if (--lock_->depth == 0) {
        release(lock_->pinned);
    }
    lock_->mutex.unlock();
}

std::shared_ptr<const Parsed> load(const std::string& path, FileLock& lock) {
    const std::string& key = lock.key;
    if (lock.pinned && lock.pinned_generation == cache_generation.load()) {
        return lock.pinned;
    }
    lock.pinned.reset();
    const Look look = look_now();
    std::uint64_t version = 0;
    if (auto parsed = cache_get_unchanged(lock, look, version)) {
        pin(lock, parsed, version);
        return parsed;
    }
    const platform::FileStamp st = platform::stat_file(path);
    if (!st.exists || st.is_directory) {
        cache_drop(key);
        return nullptr;
    }
    if (auto parsed = cache_get(key, st, look, version)) {
        pin(lock, parsed, version);
        return parsed;
    }
    std::string bytes;
    take_spare_bytes(bytes, static_cast<std::size_t>(st.size));
    if (!platform::read_file(path, bytes)) {
        cache_drop(key);
        return nullptr;
    }
    auto parsed = parse(std::move(bytes));
    if (parsed && parsed->bytes.size() == st.size) {
        version = new_version();
        cache_put(key, st, parsed, version, look, lock);
        pin(lock, parsed, version);
    }
    return parsed;
}

std::uint64_t load_version(const std::string& path, FileLock& lock) {
    const std::shared_ptr<const Parsed> parsed = load(path, lock);
    if (!parsed) {
        return 0;
    }
    // A parse that is not pinned is not kept either: no later load gives it again.
    return parsed == lock.pinned ? lock.pinned_version : new_version();
}

bool store(const std::string& path, std::shared_ptr<const Parsed> parsed,
           platform::Durability durability, FileLock& lock) {
    const std::string& key = lock.key;
    lock.pinned.reset();
    Look look = look_now();
    if (!parsed || !platform::write_file_atomic(path, parsed->bytes, durability)) {
        cache_drop(key);
        return false;
    }
    // The write counted one change; when it is the only one since, the file holds what the
    // parse holds as of the count now.
    const std::uint64_t changes = platform::change_count();
    if (changes == look.changes + 1) {
        look.changes = changes;
    }
    const platform::FileStamp st = platform::stat_file(path);
    if (st.exists && !st.is_directory && st.size == parsed->bytes.size()) {
        const std::uint64_t version = new_version();
        pin(lock, parsed, version);
        cache_put(key, st, std::move(parsed), version, look, lock);
    } else {
        cache_drop(key);
    }
    return true;
}

Parsed* take_exclusive(std::shared_ptr<const Parsed>& parsed, FileLock& lock) {
    const std::string& key = lock.key;
    if (lock.pinned == parsed) {
        lock.pinned.reset();
    }
    cache_drop(key);
    if (parsed.use_count() != 1 || parsed->structure.use_count() != 1) {
        return nullptr;
    }
    // Every parse is made non-const (make_shared<Parsed>), and so is every structure.
    return const_cast<Parsed*>(parsed.get());
}

}  // namespace ini::detail

namespace ini {

using namespace detail;

void clear_cache() {
    ++cache_generation;
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    while (!c.order.empty()) {
        c.erase(c.order.begin(), dropped);
    }
}

void set_own_folders(std::span<const std::string> folders, std::string_view shared_folder) {
    std::string shared = normalise_path(shared_folder);
    if (!shared.empty() && shared.back() != '/') {
        shared += '/';
    }
    std::vector<std::string> own;
    for (const std::string& folder : folders) {
        std::string key = normalise_path(folder);
        if (!key.empty() && key.back() != '/') {
            key += '/';
        }
        if (!key.empty() && key != shared && std::find(own.begin(), own.end(), key) == own.end()) {
            own.push_back(std::move(key));
        }
    }
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.own_folders = std::move(own);
    for (CacheEntry& entry : c.order) {
        entry.own = c.is_own(entry.key);
    }
}

void begin_check() {
    check_generation.fetch_add(1, std::memory_order_acq_rel);
}

std::size_t cache_budget() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.budget;
}

void set_cache_budget(std::size_t bytes) {
    Dropped dropped;
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    c.budget = bytes;
    c.evict(dropped);
}

std::size_t cache_bytes() {
    Cache& c = cache();
    std::lock_guard<std::mutex> guard(c.mutex);
    return c.bytes;
}

}  // namespace ini
