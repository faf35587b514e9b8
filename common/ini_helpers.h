// INI helpers around the engine of common/ini_file.h: the value escape codec that makes any text
// fit on one INI line and back, listing the sections or keys of a file, and deleting a key or
// deleting or replacing a whole section by editing the file text.
// The listing and deleting routines look at a file's text up to its first NUL byte (as a text
// reader would); a rewrite keeps the bytes from that NUL on unchanged after the edited part.
// The listing routines find section headers by a case-sensitive search for "[" + name + "]"; the
// deleting routines find headers and key lines as the INI engine reads them. Every search steps
// over whole GBK characters. Out lists are replaced as a whole unless a routine says otherwise.
// No routine throws.
#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "platform/files.h"

namespace ini {

// Line-break token of the codec: the plug-in's and the console's.
inline constexpr std::string_view kPluginLineBreakToken = "/换行/";
inline constexpr std::string_view kConsoleLineBreakToken = "\\换行\\";

// The value written by delete_ini_key in place of the key's value, then removed with its line.
inline constexpr std::string_view kDeleteMarker = "{{cardbot.del.4e7a}}";

// Mode 1 encodes: CRLF -> token, "[" -> "\z\", "]" -> "\y\", "=" -> "\d\" (in this order, each
// over the whole previous result). Any other mode decodes in one pass from left to right: at each
// character the token gives CRLF, "\z\" "[", "\y\" "]", "\d\" "=", and any other character is
// kept. A lead byte right before the token or "\d\" is a character of its own (the encoder put
// them after a lone lead byte, in place of CR or "="); before "\z\" or "\y\" it pairs with the
// backslash, as everywhere else. So every encoder output decodes to a text that encodes to it
// again, and to the text encoded when that held no backslash and not the token (a backslash
// is not escaped: "\z\" and "[" encode alike).
std::string escape_ini_value(std::string_view text, int mode, std::string_view line_break_token);
// The decoding of escape_ini_value for the token alone (values whose only code is the token):
// each token gives CRLF, every other byte is kept, and a lead byte right before the token may be
// a character of its own (the token was put after a lone lead byte in place of CR LF), by the
// same choice of readings. So "\x81" CR LF, stored as 81 and the token, comes back as it was.
std::string decode_line_break_token(std::string_view text, std::string_view line_break_token);

// Section names in file order: lines whose first byte is "[" and that hold a "]", the name up to
// the first "]". The names are joined with "|" and split again (a name holding "|" gives several
// entries; "[]" before the first named section adds nothing). A missing file leaves `out` as it
// was.
// LOCKS: the file's IniLock for the read (one look at the file).
void list_ini_sections(const std::string& path, std::vector<std::string>& out);

// list_ini_sections and read_values in one pass over the file: `visit(name, values)` for each
// entry list_ini_sections(path, out) would list, in its order, with the values of `keys` that
// read_values(path, name, keys, default_value) gives for it. The views last until `visit`
// returns. A missing file calls nothing.
// LOCKS: the file's IniLock across the pass (one look at the file); `visit` may call this engine
// for the same file but must not take a lock ordered before that file.
using ListedSectionVisitor =
    std::function<void(std::string_view name, std::span<const std::string_view> values)>;
void for_each_listed_section(const std::string& path, std::span<const std::string> keys,
                             std::string_view default_value, const ListedSectionVisitor& visit);

// Key names of a section as the system's section reader reports them through a 32,767-byte
// buffer (entries that do not fit are left out); each is the entry's text before its first "=".
// Returns the number of entries; a missing file or section gives 0 and an empty list.
// LOCKS: the file's IniLock for the read.
int list_ini_keys(const std::string& path, std::string_view section, std::vector<std::string>& out);

// Key names of a section read from the file text, in file order, with no size limit: the body
// runs from the line after the header to the next line starting with "["; the key texts are the
// parts between "=" signs after their last line break (so a line without "=" is skipped, a value
// holding "=" adds its first part as a key, and a last key with an empty value and no line break
// after it is not listed); finally joined with "|" and split again. A missing file leaves `out`
// as it was; a missing section empties it.
// LOCKS: the file's IniLock for the read.
void read_section_keys(const std::string& path, std::string_view section,
                       std::vector<std::string>& out);

// Deletes a key: writes kDeleteMarker as its value through the engine (creating section and key
// when missing, so a missing section stays behind as an empty header), then removes the key line
// the engine reads (the first of the key, blanks and ASCII case aside, in the first section of
// the name) together with its line ending; the marker anywhere else (in a value, another key)
// is left alone. Holds the file's IniLock throughout; when that line lies past the first NUL the
// file is put back as it was. A missing file is left alone (success).
// The engine's error when the marker cannot be written (a refused name: nothing changes), when
// the file cannot be read, or when the removal cannot be written; after the marker was written
// the original bytes are put back (as far as the disk lets them), so that a failed delete never
// leaves the marker as the key's value.
// LOCKS: the file's IniLock from the first read to the last write (re-entrant: a caller may
// already hold it).
WriteResult delete_ini_key(const std::string& path, std::string_view section, std::string_view key,
                           platform::Durability durability = platform::Durability::normal);

// Deletes a section as the engine reads it (the first header of the name, blanks and ASCII case
// aside): from the start of its header line to the next header line (a line whose first byte
// after blanks is "[") or to the end of the text. "[name]" inside a value is no header; a name
// that is empty after stripping names no section. A missing file or section changes nothing
// (success). The engine's error when the file cannot be read or rewritten (it is unchanged).
// LOCKS: the file's IniLock from the read to the write (re-entrant).
WriteResult delete_ini_section(const std::string& path, std::string_view section,
                               platform::Durability durability = platform::Durability::normal);

// One key of replace_ini_section.
struct SectionEntry {
    std::string_view key;
    std::string_view value;
};
// Replaces a section's keys in one rewrite, so that the file holds either the old section or the
// new one: the section delete_ini_section would delete becomes a header "[section]" followed by
// one "key=value" CRLF line per entry, names as write() stores them (a key given twice, ASCII case
// aside, keeps its first place and its last value); a missing section is appended as write()
// appends one; with no entries the section goes. Refused, nothing written, when write() would
// refuse any entry in that section; the engine's error when the file cannot be read or rewritten
// (it is unchanged).
// LOCKS: the file's IniLock from the read to the write (re-entrant).
WriteResult replace_ini_section(const std::string& path, std::string_view section,
                                std::span<const SectionEntry> entries,
                                platform::Durability durability = platform::Durability::normal);

// For routines that edit a file's text themselves and write it once: the key's value set in the
// bytes as write() would set it (the key line read() finds keeps its key as spelled and its line
// ending; a new key follows the last key line of its section; a new section is appended after
// making sure the text ends with a line break). The caller checks names and value (can_write).
void set_value_in_text(std::string& bytes, std::string_view section, std::string_view key,
                       std::string_view value);

// A buffer of n zero bytes (empty when it cannot be had).
std::vector<char> alloc_zeroed_bytes(std::size_t n);

}  // namespace ini
