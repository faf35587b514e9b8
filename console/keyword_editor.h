// The console's keyword editor KeywordEditorWindow (modal): one lexicon entry, its keyword, its
// reply and whether it is fuzzy too, with buttons that insert reply markers at the caret.
// It edits the entry named by ConsoleState::current_keyword ("" for a new one) and sets
// ConsoleState::editor_saved to 1 when it saved.
#pragma once
#include <cstdint>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace console {

struct ConsoleState;

inline constexpr const char* kKeywordEditorWindow = "KeywordEditorWindow";
inline constexpr std::uint32_t kKeywordEditorWindowId = 4105;

ui::WindowDefinition keyword_editor_definition();
ui::Handlers keyword_editor_handlers(ConsoleState& state);
// Opens the editor modal; returns once it is closed.
void open_keyword_editor(ConsoleState& state, ui::WindowRegistry& registry);

}  // namespace console
