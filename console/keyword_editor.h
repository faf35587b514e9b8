// The console's keyword editor KeywordEditorWindow (485 x 415, skinned, opened modal): one entry
// of the lexicons, its keyword, its reply and whether the keyword is fuzzy too.
// - It edits the entry named by ConsoleState::current_keyword ("" for a new one): the keyword
//   box shows it, the reply box its exact-lexicon reply (decoded), 模糊 whether the fuzzy lexicon
//   holds it. Filling the boxes raises nothing.
// - The insert buttons put "\多条消息\" and "$商品列表" at the reply box's caret; 卡密 drops the
//   product list down (one item per row of ConsoleWindow's product list 超级列表框_卡密: the
//   name, the row number as value; without that window, ConsoleState::products), and choosing
//   a product inserts "$卡密" + its number and closes the list. 表情 opens the emoticon help
//   page (ConsoleState::emoticon_help).
// - 保存 stores the entry (write_lexicon_entry: exact lexicon, and fuzzy when 模糊) and closes
//   with ConsoleState::editor_saved = 1. A keyword the console core refuses (empty, "=", a
//   leading "[" or ";", a line break) is refused with an OK box: nothing written, the editor
//   stays open. A keyword changed from the one edited leaves the old entry as it was.
// - 取消 and the small close button close it without writing anything.
// - The title strip drags the window.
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
// Opens the editor modal (editor_saved = 0 first); returns once it is closed.
void open_keyword_editor(ConsoleState& state, ui::WindowRegistry& registry);

}  // namespace console
