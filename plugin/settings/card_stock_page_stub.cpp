// Empty routines of the card-stock page, built while the page itself is not in the tree (see
// CMakeLists.txt): the window then opens with an empty 卡密 page.
#include "plugin/settings/card_stock_page.h"

namespace settings {

void add_card_stock_page(ui::WindowDefinition&) {}
void add_card_stock_handlers(ui::Handlers&) {}
void reload_stock_list(ui::Form&) {}
void reload_level_price_list(ui::Form&) {}

}  // namespace settings
