// The INI engine: reads and writes single keys of GBK INI files with the Windows profile rules,
// the same in both builds.
// Reading: a missing file, section or key gives the default; a key present with an empty value
// gives ""; section and key names are matched after dropping leading blanks and control
// characters (and trailing blanks), ASCII letters regardless of case; the first match wins;
// values are not unquoted and come back cut at 10,239 bytes without splitting a character.
// A name that is empty after stripping reads "" and touches nothing.
// Writing: an existing key line is replaced; a new key goes after the last key line of its
// section; a new section is appended as "[s]" CRLF "k=v" CRLF after making sure the file ends
// with a line break; every other byte of the file is kept (LF-only lines, NUL bytes, blank
// lines). A name or value holding CR, LF or NUL (or a key holding '=' or starting with '[' or
// ';', a section that would not read back as written: one holding "]", or ending in a lone GBK
// lead byte, which the reader pairs with the "]" after it) is refused: nothing is written and
// the call returns WriteError::refused. Every write returns a WriteResult: success, or why
// nothing was written.
// Every rewrite is atomic (temporary file, flush, rename); files holding money or stock ask for
// Durability::synced. One process-wide lock per file serialises every read-modify-write; callers
// that chain several operations hold an IniLock across them.
// A file past 32-bit offsets (4 GiB), or with a line of 256 MiB or more, counts as unreadable
// (reads give the defaults, writes fail and leave it alone).
// Parsed files are cached, validated by size and modification time, within a byte budget (see
// cache_budget()). Writes edit the cached parse
// in place (only a whole-text write parses the text again), so that changing a few keys of a file
// of 100,000 lines costs little more than copying and writing its bytes. While an IniLock is held
// the file is looked at once: every read within the hold sees the state of its first access and
// the engine's own writes (clear_cache() makes the next access look again).
// When the file is looked at: a file of an own folder (set_own_folders: files that only this
// process writes) at the first access after a check began (begin_check) or after this process's
// file layer changed any file (platform::change_count); every other file at the first access of
// each lock hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/result.h"
#include "platform/files.h"

namespace ini {

inline constexpr std::size_t kMaxValueBytes = 10239;

// Why a write left the file as it was.
enum class WriteError {
    refused,     // a path, name or value that cannot be stored (see above), or a text too large
    unreadable,  // the file is there but cannot be read (a folder, no permission, too large)
    failed,      // the atomic rewrite failed (disk full, no permission, a failed sync or rename)
};
using WriteResult = helpers::Result<void, WriteError>;

// Holds the process-wide lock of one file (recursive: the engine's own calls nest inside it).
// Lock order between files: a thread that holds the IniLock of one file and takes another's
// must follow the order its callers document (the engine's: the card-folder lock, then user.ini,
// then a product file or 代理.ini); taking them the other way round can dead-lock.
class IniLock {
  public:
    explicit IniLock(const std::string& path);
    ~IniLock();
    IniLock(const IniLock&) = delete;
    IniLock& operator=(const IniLock&) = delete;

  private:
    std::shared_ptr<void> lock_;
};

// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
std::string read(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view default_value = {});
// As read(), but the value is not cut at 10,239 bytes (for read-modify-write of long values).
std::string read_whole(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view default_value = {});
WriteResult write(const std::string& path, std::string_view section, std::string_view key,
                  std::string_view value,
                  platform::Durability durability = platform::Durability::normal);

// The key rule of every write, for callers that check a name before they write it: why write()
// refuses `key` as a key name, or KeyFault::none when it takes it.
enum class KeyFault {
    none,
    line_break,  // holds CR, LF or NUL
    empty,       // nothing left once leading blanks and control characters and trailing blanks go
    bracket,     // starts with "[" (once those go): it would read as a section header
    semicolon,   // starts with ";" (once those go): it would read as a comment
    equals,      // holds "=": it would be cut short there on reading
};
KeyFault key_fault(std::string_view key);
// Whether write() takes the section, key and value as names and value (it may still refuse a
// line or a file too large to hold).
bool can_write(std::string_view section, std::string_view key, std::string_view value);
// A section or key name as write() stores it: leading blanks and control characters and trailing
// blanks dropped.
std::string_view stored_name(std::string_view name);

// One key for write_values.
struct KeyValue {
    std::string_view section;
    std::string_view key;
    std::string_view value;
};
// Several keys in one atomic rewrite, with exactly the bytes that write() would give one key after
// the other (a key given twice ends with its last value; new keys of a section follow its last key
// line in the order given; new sections are appended in the order given). When write() would
// refuse any of them, or the rewrite fails, nothing is written and the error is returned. An
// empty list writes nothing and succeeds.
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
WriteResult write_values(const std::string& path, std::span<const KeyValue> values,
                         platform::Durability durability = platform::Durability::normal);
// The values of several keys of one section, in the order given, each as read_whole() gives it
// (default_value when missing), under one lock and one look at the file.
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
std::vector<std::string> read_values(const std::string& path, std::string_view section,
                                     std::span<const std::string> keys,
                                     std::string_view default_value = {});

// The section's entries as the system's section reader gives them: one text a line of the
// section that is not blank or a comment, "key=value" with the blanks around key and value
// trimmed, in file order. Empty when the file or section is missing.
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
std::vector<std::string> read_section(const std::string& path, std::string_view section);
// Section names in file order (first spelling of each).
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
std::vector<std::string> section_names(const std::string& path);

// Whole-file access under the same lock and cache rules, for routines that edit the text
// themselves. read_text gives the bytes (false when the file is missing or unreadable: a read,
// which gives the default); write_text replaces the file atomically (refused for an empty path
// or a text the engine cannot hold, failed when the rewrite failed).
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
bool read_text(const std::string& path, std::string& bytes);
WriteResult write_text(const std::string& path, std::string_view bytes,
                       platform::Durability durability = platform::Durability::normal);

// The text without the blanks the engine drops around names, keys and values (space, tab, CR,
// vertical tab, form feed), for routines that parse a file's text themselves.
std::string_view trim_blanks(std::string_view text);

// Where read() finds a section or a key in a file's bytes, for routines that edit the text
// themselves: [begin, end) covers whole lines with their line endings.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};
// The section read() reads (the first of the name, names stripped and matched as read() does):
// from the start of its header line (blanks before "[" included) to the start of the next
// header line, or the end of the bytes. False when there is none.
bool find_section_text(std::string_view bytes, std::string_view section, TextRange& range);
// The line of the key read() reads in that section. False when there is none.
bool find_key_text(std::string_view bytes, std::string_view section, std::string_view key,
                   TextRange& range);

// Files that only this process writes: a file directly inside one of `folders` (not in a
// subfolder; names compared as the locks compare them) is looked at on the disk once per check
// and after a change through this process's file layer, instead of at the first access of every
// lock hold, so that its cached reads cost a lookup. `shared_folder` (a folder other processes
// may write into) never counts as own, also when it is listed. Replaces the folders set before;
// none are set at first.
// LOCKS: the cache's mutex only (any IniLock may be held).
void set_own_folders(std::span<const std::string> folders, std::string_view shared_folder = {});
// Begins a check: the next access to each file of an own folder looks at the disk again (other
// files are looked at anyway). Called where the owner of the folders begins a unit of work (a
// chat event) in which another program's change must be seen.
// LOCKS: none.
void begin_check();

// Drops every cached parse (tests, or after files were changed behind the engine's back within
// one timestamp tick).
// LOCKS: the cache's mutex only (any IniLock may be held).
void clear_cache();

// The cache's byte budget: the memory of the parses it keeps (bytes, line table, indexes) stays
// within it, the least recently used parse going first. A parse larger than the budget is kept
// only for the lock hold that uses it. The default, kDefaultCacheBudget, fits a 32-bit host.
inline constexpr std::size_t kDefaultCacheBudget = std::size_t{160} << 20;
std::size_t cache_budget();
// Sets the budget (0: cache nothing beyond a lock hold) and evicts down to it.
void set_cache_budget(std::size_t bytes);
// The bytes the cached parses hold now.
std::size_t cache_bytes();

// ---------------------------------------------------------------------------------------------
// Lookups over a whole file that copy nothing per section (for user.ini of many users).

// Whether a read of `section` would find a section of the file (one probe of the cached index).
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
bool section_exists(const std::string& path, std::string_view section);
// Whether a section's name, with leading blanks and control characters and trailing blanks
// dropped, equals `name` (dropped likewise) with ASCII letters in either case: section_exists,
// and also a section no read can reach (a header name starting with a control character). The
// few such names are listed once per parsed structure, so a call is one probe of the index.
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
bool section_name_used(const std::string& path, std::string_view name);

// A number that stands for what the engine's reads of the file give now, for callers that keep
// values derived from a file: while a later call gives the same number, every read of the file
// gives what it gave then (the file is looked at as a read looks at it; any change seen on the
// disk, written through the engine or dropped by clear_cache() gives another number). 0 when the
// file is missing or unreadable.
// LOCKS: the file's IniLock (re-entrant; the cache's own mutexes are leaves taken inside it).
std::uint64_t content_version(const std::string& path);

// read_text without the copy: `use(bytes)` is called with the file's bytes under the file's lock.
// False, without a call, when the file is missing or unreadable.
// LOCKS: the file's IniLock across `use`; `use` may call this engine for the same file but must
// not take a lock ordered before that file.
bool view_text(const std::string& path, const std::function<void(std::string_view)>& use);

// One pass over every section in file order, under one lock and one look at the file:
// `visit(name, first, values)` with the name as spelled in the file (trimmed), whether the
// section is the one a read of that name reaches (the first of its name), and, for a first
// section, the values of `keys` in order as read_values(path, name, keys, default_value) gives
// them (empty for a later section of a name). The views last until `visit` returns.
using SectionVisitor = void (*)(void* context, std::string_view name, bool first,
                                std::span<const std::string_view> values);
// LOCKS: the file's IniLock across every `visit` (same rules as view_text's `use`).
void visit_sections(const std::string& path, std::span<const std::string> keys,
                    std::string_view default_value, SectionVisitor visit, void* context);
template <typename F>
void for_each_section(const std::string& path, std::span<const std::string> keys,
                      std::string_view default_value, F&& visit) {
    visit_sections(
        path, keys, default_value,
        [](void* context, std::string_view name, bool first,
           std::span<const std::string_view> values) {
            (*static_cast<std::remove_reference_t<F>*>(context))(name, first, values);
        },
        &visit);
}

// One pass over the header lines (lines whose first byte after blanks is "[") of the file's text
// as a text reader sees it (up to its first NUL byte), in file order, under one lock and one look
// at the file, for routines that list sections as the text spells them: `visit(text, line,
// values)` with that text, the header line as a view into it (blanks before "[" kept, its LF or
// CR LF left out, cut at the NUL for the line that holds it) and the values of `keys` in order as
// read_values(path, name, keys, default_value) gives them for the line's section name (any
// spelling of it that strips to the same name reads the same values; a read sees past a NUL).
// The views last until `visit` returns.
using HeaderVisitor = void (*)(void* context, std::string_view text, std::string_view line,
                               std::span<const std::string_view> values);
// LOCKS: the file's IniLock across every `visit` (same rules as view_text's `use`).
void visit_headers(const std::string& path, std::span<const std::string> keys,
                   std::string_view default_value, HeaderVisitor visit, void* context);
template <typename F>
void for_each_header(const std::string& path, std::span<const std::string> keys,
                     std::string_view default_value, F&& visit) {
    visit_headers(
        path, keys, default_value,
        [](void* context, std::string_view text, std::string_view line,
           std::span<const std::string_view> values) {
            (*static_cast<std::remove_reference_t<F>*>(context))(text, line, values);
        },
        &visit);
}

}  // namespace ini
