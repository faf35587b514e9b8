#include "console/product_editor.h"

#include "console/console_window.h"

namespace console {

ui::WindowDefinition product_editor_definition() {
    ui::WindowDefinition w;
    w.id = kProductEditorWindowId;
    w.title = kProductEditorWindow;
    w.rect = ui::Rect{0, 0, 639, 472};
    w.skinned = true;
    return w;
}

ui::Handlers product_editor_handlers(ConsoleState&) {
    return {};
}

ui::WindowDefinition price_tier_definition() {
    ui::WindowDefinition w;
    w.id = kPriceTierWindowId;
    w.title = kPriceTierWindow;
    w.rect = ui::Rect{0, 0, 380, 265};
    w.skinned = true;
    return w;
}

void open_product_editor(ConsoleState& state, ui::WindowRegistry& registry) {
    state.editor_saved = 0;
    registry.open_modal(product_editor_definition(), product_editor_handlers(state));
}

}  // namespace console
