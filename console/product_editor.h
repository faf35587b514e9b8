// The console's product editor ProductEditorWindow (639 x 472, skinned, opened modal) and its
// price-tier window PriceTierWindow (380 x 265, skinned, modal): one product file, its name,
// prices, price tiers, introductions and codes, and its direct-issue entry in the exact lexicon.
// - It edits the product numbered ConsoleState::current_product. A number beyond the main
//   window's product list (ConsoleWindow's 超级列表框_卡密, or ConsoleState::products without
//   that window) is a new product: it shows the defaults and gets its file at its first write
//   (claim_product_number: one above the products found then, never an existing file;
//   current_product follows the number claimed). Opening and closing writes nothing.
// - Filling the boxes from the file raises nothing (code_sets_raise_events off).
// - The price box shows the selected tier's price (tier 1, the base price, when none is
//   selected). Typing a price stores it at once under that tier (write_product_price: a new base
//   price moves the direct-issue entry); an empty box, or an amount still being typed ("0",
//   "10."), is not stored; any other text that is no price (common/money_input.h, above zero)
//   is refused with an OK box and nothing is written.
// - "+" opens PriceTierWindow: a quantity (is_tier_quantity) and a price, both checked before
//   anything is written. After it closes the tier list is filled again with the tier selected
//   before (tier 1 when it is gone). "×" deletes the selected tier (never tier 1).
// - 导入 (the open-file dialog) and a file dropped on the window append the file's codes: a
//   UTF-8 file is converted to GBK (helpers::code_file_text), lines end at CRLF, LF or CR, empty
//   lines are skipped; a line GBK cannot hold refuses the whole file with its line number.
// - 转账直接发卡 writes or removes the entry "转账" + the stored base price + "元" -> "$卡密" + the
//   number; it starts checked when the lexicon holds that entry. Without a stored price, or when
//   the keyword holds another entry (another product's or any reply), it is refused; a new base
//   price whose keyword is taken turns it off (the old keyword removed) with a message. With the
//   Turing switch on it asks first: 取消 puts the box back, 继续 turns the switch off (Config.ini
//   and the main window's 图灵 box).
// - 保存 writes name, price, introductions and tier texts in one rewrite and closes with
//   editor_saved = 1; an empty name asks for one (保存失败, closing itself after 5 s), a name or
//   price the console core refuses gets an OK box, and the editor stays open either way.
// - 取消 and the small close button close it with editor_saved = 0 (what was stored at once
//   stays).
// - The introduction boxes' placeholder labels show while their box is empty and has not the
//   focus. Title strips drag their windows.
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
// Opens the editor modal (editor_saved = 0 first); returns once it is closed.
void open_product_editor(ConsoleState& state, ui::WindowRegistry& registry);

}  // namespace console
