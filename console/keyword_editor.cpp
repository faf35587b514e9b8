#include "console/keyword_editor.h"

#include "console/console_window.h"

namespace console {

ui::WindowDefinition keyword_editor_definition() {
    ui::WindowDefinition w;
    w.id = kKeywordEditorWindowId;
    w.title = kKeywordEditorWindow;
    w.rect = ui::Rect{0, 0, 485, 415};
    w.skinned = true;
    return w;
}

ui::Handlers keyword_editor_handlers(ConsoleState&) {
    return {};
}

void open_keyword_editor(ConsoleState& state, ui::WindowRegistry& registry) {
    state.editor_saved = 0;
    registry.open_modal(keyword_editor_definition(), keyword_editor_handlers(state));
}

}  // namespace console
