// The sensitive words the settings page edits: 敏感词.ini in the data folder, section "敏感词",
// word -> replacement (not encoded), loaded into the lexicons' sensitive-word table (lexicons.h).
// A word holds no "=", "[", "]" or line break; a replacement no "[", "]" or line break. Each edit
// is one rewrite of the file under its IniLock and loads the table again afterwards (also after
// a failure).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace engine {

struct SensitiveWord {
    std::string word;
    std::string replacement;
};
// The section's entries in file order (the key as the file spells it).
std::vector<SensitiveWord> list_sensitive_words();

enum class WordError {
    missing,              // an empty word or replacement
    word_refused,         // a word holding "=", "[", "]" or a line break
    replacement_refused,  // a replacement holding "[", "]" or a line break
    write_failed,         // the file could not be written, or holds no such key (it is unchanged)
};
using WordResult = helpers::Result<void, WordError>;

// Stores word -> replacement. `replacing` is the word the entry had ("" for a new entry): when it
// is another word its line goes in the same rewrite (spelled otherwise but the same key to the
// INI rules, its line goes and the new spelling follows the section's last key).
// LOCKS: 敏感词.ini's IniLock.
WordResult save_sensitive_word(std::string_view replacing, std::string_view word,
                               std::string_view replacement);
// Removes the word's entry (success when there is none).
// LOCKS: 敏感词.ini's IniLock.
WordResult delete_sensitive_word(std::string_view word);

}  // namespace engine
