/*
 * Builds a mark's text section by section, writes it whole and synced with ini::write_text, tells
 * by one stat whether a mark stands (a file of at least one byte), and clears a file by emptying
 * it under its IniLock before removing it.
 */
#include "plugin/engine/stores/mark_file.h"

#include "platform/files.h"

namespace engine {

MarkText::MarkText(std::string_view name) {
    section(name);
}

MarkText& MarkText::section(std::string_view name) {
    text_.append("[").append(name).append("]\r\n");
    return *this;
}

MarkText& MarkText::line(std::string_view key, std::string_view value) {
    text_.append(key).append("=").append(value).append("\r\n");
    return *this;
}

ini::WriteResult write_mark(const std::string& path, const MarkText& mark) {
    return ini::write_text(path, mark.text(), platform::Durability::synced);
}

bool holds_bytes(const std::string& path) {
    const platform::FileStamp stamp = platform::stat_file(path);
    return stamp.exists && stamp.size > 0;
}

bool empty_and_remove(const std::string& path) {
    ini::IniLock lock(path);
    if (!platform::path_exists(path)) {
        return true;
    }
    if (!ini::write_text(path, "", platform::Durability::synced)) {
        return false;
    }
    // The removal's result is not checked: the synced empty file already reads as no mark.
    platform::remove_file(path);
    return true;
}

}  // namespace engine
