// The console's product editor ProductEditorWindow (modal) and its price-tier window
// PriceTierWindow (modal): one product file, its name, base price, price tiers, introductions
// and codes, and its direct-issue entry in the exact lexicon.
// It edits the product numbered ConsoleState::current_product and sets
// ConsoleState::editor_saved to 1 when it saved.
#pragma once
#include <cstdint>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace console {

struct ConsoleState;

inline constexpr const char* kProductEditorWindow = "ProductEditorWindow";
inline constexpr std::uint32_t kProductEditorWindowId = 4106;
inline constexpr const char* kPriceTierWindow = "PriceTierWindow";
inline constexpr std::uint32_t kPriceTierWindowId = 4107;

ui::WindowDefinition product_editor_definition();
ui::Handlers product_editor_handlers(ConsoleState& state);
ui::WindowDefinition price_tier_definition();
// Opens the editor modal; returns once it is closed.
void open_product_editor(ConsoleState& state, ui::WindowRegistry& registry);

}  // namespace console
