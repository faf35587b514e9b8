// Mark files: the note an edit that spans several files writes, whole and synced, before its
// first change, and clears after its last, so that whatever a power cut or a failed write leaves
// can be finished from it (the stock deletion's data\卡密删除.ini, the direct-transfer rule's
// data\转账直接发.ini, the level deletion's data\代理删除.ini). A mark is a section of "key=value"
// lines (the level deletion's has a second, for its products). A cleared mark is emptied
// (synced) before it is removed, as a removal alone may not outlive a power cut: an empty file
// stands for no mark.
#pragma once
#include <string>
#include <string_view>

#include "common/ini_file.h"

namespace engine {

// The text of a mark: "[" section "]" CRLF, then one key "=" value CRLF per line(); section()
// starts a further section.
class MarkText {
  public:
    explicit MarkText(std::string_view section);
    MarkText& section(std::string_view name);
    MarkText& line(std::string_view key, std::string_view value);
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Writes the mark whole (synced, atomic).
// LOCKS: the mark's IniLock.
ini::WriteResult write_mark(const std::string& path, const MarkText& mark);

// Whether the file exists and holds a byte, which for a mark is whether it stands (one look at
// the file).
bool holds_bytes(const std::string& path);

// Clears a mark, or any file an empty one stands in for (a use-counter file): empties it (synced),
// then removes it. True when there is none afterwards or it is empty (a removal that failed
// leaves an empty file, which counts as none); false, with the file as it was, when it could not
// be emptied.
// LOCKS: the file's IniLock.
bool empty_and_remove(const std::string& path);

}  // namespace engine
