// The three command wizards of the settings window and the home-page tiles that open the editor
// sub-windows. Each wizard builds lexicon commands of one shape and stores them through the
// command page's editor and save_command (command_page.h):
//   transfer   "转账发卡编辑"      "/转账=" amount -> "[$key=N]\r\n" description
//   free claim "免费领取卡密设置"  keyword -> "[$key=N][$sec=uses]\r\n" description
//   discount   "折扣卡密设置"      keyword -> "[$key=N][$sec=uses][$rmb=price]\r\n" description
// (the description alone when no stock is chosen). One definition per wizard, built from one table
// of differences: 602 x 403 at 50, 50, not modal, no owner, one instance each; four full-size
// picture boxes as pages (home, 添加, 修改, 删除), the home page shown first, the 修改 page's list
// under the overlay 图 until "确认选择".
// At creation the stock boxes get the complete stocks of key.ini (incomplete ones are skipped,
// never deleted: product numbers are places in key.ini), the lists the commands of the wizard's
// kind from the main window's command list, and the command chosen for a change is forgotten.
// Every refusal is an OK box and writes nothing: empty fields, an occupied keyword (compared as
// the lexicon matches keys: transfer amounts with two decimals, ASCII letters without case), a
// keyword check_keyword refuses, a change with no command chosen in this window, a delete of a
// command that is no longer in the main list, a transfer amount or discount price that is no
// typed money amount above zero (common/money_input.h). A change puts the old entry back when
// the new one cannot be saved; success is reported only for what really reached 词库.ini.
// Nothing waits for window messages: a button is disabled while its routine runs, which is what
// keeps a second click out. No state outlives a wizard's window: which editor sub-windows are
// open is read from the registry (editor_window_open), so a wizard has no destroy routine.
// Opening: with no product in the engine's product table a message says so and the main window
// shows its page "卡密"; nothing opens. Every routine runs on the window thread.
#pragma once
#include <cstdint>
#include <memory>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

enum class Wizard { transfer, free_claim, discount };

inline constexpr std::uint32_t kTransferWizardId = 1375841421;
inline constexpr std::uint32_t kFreeClaimWizardId = 1375841423;
inline constexpr std::uint32_t kDiscountWizardId = 1375841424;

const ui::WindowDefinition& wizard_definition(Wizard wizard);
ui::Handlers wizard_handlers(Wizard wizard);

// The opening rule above, then the wizard in the main window's registry (the open one brought
// forward). Null when nothing opened.
std::shared_ptr<ui::Form> open_wizard(ui::Form& main_window, Wizard wizard);

// Appends the four tiles of the home page (page 0 of 选择夹_主题框架) that open the three wizards
// and the system-commands window, and their bindings.
void add_command_wizard_tiles(ui::WindowDefinition& window);
// Adds the tiles' routines by the names their bindings use.
void add_command_wizard_handlers(ui::Handlers& handlers);

}  // namespace settings
