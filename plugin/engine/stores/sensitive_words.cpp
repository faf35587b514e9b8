// The settings page's edits of 敏感词.ini.
#include "plugin/engine/stores/sensitive_words.h"

#include <initializer_list>
#include <utility>

#include "common/gbk_text.h"
#include "common/ini_file.h"
#include "common/ini_helpers.h"
#include "plugin/engine/core/data_paths.h"
#include "plugin/engine/stores/lexicons.h"

namespace engine {
namespace {

// The one section name that list_sensitive_words reads and that every edit finds and sets lines
// in.
constexpr std::string_view kWordSection = "敏感词";

// Each needle is matched with gbk::contains, not a plain byte search; it returns true at the first
// needle found, e.g. "a=b" against {"=", ...} stops at "=".
bool holds_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (gbk::contains(text, needle)) {
            return true;
        }
    }
    return false;
}

// The file's text edited by `edit` and written once; nothing is written when `edit` changes
// nothing.
template <typename Edit>
WordResult rewrite(Edit&& edit) {
    // The lambda holds the IniLock only for the read, edit and write, so it is released before
    // load_sensitive_words runs; that reload runs after a failed write too.
    WordResult result = [&]() -> WordResult {
        const std::string path = sensitive_ini();
        ini::IniLock lock(path);
        std::string bytes;
        ini::read_text(path, bytes);
        std::string edited = bytes;
        edit(edited);
        // Comparing with the bytes as read skips the write for an edit that changed nothing, e.g.
        // deleting an absent word succeeds without touching the file.
        if (edited != bytes && !ini::write_text(path, edited)) {
            return helpers::fail(WordError::write_failed);
        }
        return {};
    }();
    load_sensitive_words();
    return result;
}

}  // namespace

// The keys and then each key's value are read under one IniLock, which rewrite also takes, so no
// edit lands between those reads.
std::vector<SensitiveWord> list_sensitive_words() {
    const std::string path = sensitive_ini();
    ini::IniLock lock(path);
    std::vector<std::string> words;
    ini::read_section_keys(path, kWordSection, words);
    std::vector<SensitiveWord> entries;
    entries.reserve(words.size());
    for (std::string& word : words) {
        std::string replacement = ini::read(path, kWordSection, word);
        entries.push_back({std::move(word), std::move(replacement)});
    }
    return entries;
}

WordResult save_sensitive_word(std::string_view replacing, std::string_view word,
                               std::string_view replacement) {
    // Every refusal returns before rewrite, so a refused edit neither touches the file nor reloads
    // the table.
    if (word.empty() || replacement.empty()) {
        return helpers::fail(WordError::missing);
    }
    if (holds_any(word, {"=", "[", "]", "\r", "\n"})) {
        return helpers::fail(WordError::word_refused);
    }
    if (holds_any(replacement, {"[", "]", "\r", "\n"})) {
        return helpers::fail(WordError::replacement_refused);
    }
    if (!ini::can_write(kWordSection, word, replacement)) {
        return helpers::fail(WordError::write_failed);  // a word the file cannot hold as a key
    }
    return rewrite([&](std::string& bytes) {
        // The old line is erased only when `replacing` names another word: replacing "x" with word
        // "y" drops x's line and then sets y, while replacing "y" with "y" lets set_value_in_text
        // change y's value where it stands.
        if (!replacing.empty() && replacing != word) {
            ini::TextRange line;
            if (ini::find_key_text(bytes, kWordSection, replacing, line)) {
                bytes.erase(line.begin, line.end - line.begin);
            }
        }
        ini::set_value_in_text(bytes, kWordSection, word, replacement);
    });
}

WordResult delete_sensitive_word(std::string_view word) {
    return rewrite([&](std::string& bytes) {
        ini::TextRange line;
        // For a word with no line, find_key_text fails, the bytes stay as read and rewrite writes
        // nothing.
        if (ini::find_key_text(bytes, kWordSection, word, line)) {
            bytes.erase(line.begin, line.end - line.begin);
        }
    });
}

}  // namespace engine
