// The reply-template tools on the command editor panel 外形框_词库 of the settings window: the
// variable list, the card-code tag for a chosen stock (with its notes on request), the use-limit,
// charge and picture tags (a tag already in the reply is changed in place, every copy of it), the
// emoji reference page and the tips on the tool buttons. They change only the text of the reply
// box 编辑框_命令_内容; save_command stores it. The charge must be a typed money amount above
// zero (common/money_input.h): anything else is refused with an OK box.
// Every tag is written by the reply-tag grammar's writers (engine reply_tags.h). The stock combo
// lists the complete stocks of the card folder with their product numbers as the chat engine
// counts them (engine::current_products: products reloaded first); nothing is deleted on the way,
// and the number is looked up again, after another reload, when the tag is inserted. Every routine
// runs on the window thread with the main window.
#pragma once
#include "ui/form.h"

namespace settings {

// Appends the tools' controls (inside 外形框_词库, which the frame defines, after the command
// editor's own controls) and their bindings.
void add_template_tools(ui::WindowDefinition& window);
// Adds the tools' routines by the names their bindings use.
void add_template_tool_handlers(ui::Handlers& handlers);

// Appends the rows of the variable table to the variable list (without clearing it first).
void fill_variable_list(ui::Form& window);
// Refills the stock combo with the complete stocks, each with its product number as item data.
void fill_stock_combo(ui::Form& window);

}  // namespace settings
