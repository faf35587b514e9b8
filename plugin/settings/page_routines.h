// The routines of the settings window's pages that the frame calls (window creation, page
// change, refresh, first activation) and that later pages of the window fill in: the users, the
// sales and transfer records. Until a page is built its routines do nothing. All run on the window
// thread with the main window. A trace (tests only) is told the name of every routine called here,
// in order.
#pragma once
#include <functional>
#include <string_view>

#include "ui/form.h"

namespace settings {

void reload_user_list(ui::Form& window);
void load_sales_view(ui::Form& window);
void load_today_transfers(ui::Form& window);
void load_transfer_file(ui::Form& window);

// Tells the trace that a page routine ran (the built pages call it from their own routines).
void trace_page_routine(std::string_view routine);

// Replaces the trace (an empty function removes it).
void set_page_routine_trace(std::function<void(std::string_view routine)> trace);

}  // namespace settings
