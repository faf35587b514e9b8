// The settings window's three information windows, each opened not modal and without owner in the
// main window's registry, one instance each (a second opening brings the open one forward):
//   管理功能开启方法 (757 x 395): the three ways to become the robot's administrator under a cover
//     panel (图片框3); at creation 标签3 shows "当前密码：" + Config.ini 密码 (default "581739");
//     "查看如何开启管理功能" hides the cover.
//   共享卡密说明 (525 x 485): how several robots share one card folder; "好的，朕懂了" closes it.
//   成为代理啦 (583 x 503): "加入代理" opens the built-in agent page in the browser.
// Their pictures are plain coloured boxes. Every routine runs on the window thread.
#pragma once
#include <cstdint>
#include <memory>

#include "ui/form.h"
#include "ui/window_definition.h"

namespace settings {

inline constexpr std::uint32_t kAdminHelpWindowId = 1375841422;
inline constexpr std::uint32_t kAgentInfoWindowId = 1375841427;
inline constexpr std::uint32_t kSharedStockInfoWindowId = 1375841428;
inline constexpr const char* kAdminHelpTitle = "管理功能开启方法";
inline constexpr const char* kAgentInfoTitle = "成为代理啦";
inline constexpr const char* kSharedStockInfoTitle = "共享卡密说明";

const ui::WindowDefinition& admin_help_definition();
const ui::WindowDefinition& shared_stock_info_definition();
const ui::WindowDefinition& agent_info_definition();
// The routines of all three windows' bindings.
ui::Handlers info_window_handlers();

std::shared_ptr<ui::Form> open_admin_help(ui::WindowRegistry& registry);
std::shared_ptr<ui::Form> open_shared_stock_info(ui::WindowRegistry& registry);
std::shared_ptr<ui::Form> open_agent_info(ui::WindowRegistry& registry);

}  // namespace settings
