// The names of the settings window's controls that more than one of its modules uses: the
// frame's own (its tab control, slide panels, timers, balloon tip, the settings page's scrolling
// frame) and the pages' controls that the frame or another page reads or fills. Each is defined
// here once; a module gives it its own short name where it reads better. A control that only one
// module uses keeps its name there. Other windows of the plug-in reuse some of these names for
// controls of their own: those are theirs, not these.
#pragma once

namespace settings::control {

// The frame.
inline constexpr const char* kMainTabs = "选择夹_主题框架";  // pages: settings_window.h's Page
inline constexpr const char* kStockPanel = "外形框_卡密";    // the stock editor's slide panel
inline constexpr const char* kCommandPanel = "外形框_词库";  // the command editor's slide panel
inline constexpr const char* kSlideTimer = "时钟1";
inline constexpr const char* kLoadingTimer = "时钟2";
inline constexpr const char* kLoadingLabel = "标签10";
inline constexpr const char* kBalloonTip = "气球提示框1";
// The settings page's scrolling frame, its content panel (the groups lie in it) and scroll bar.
inline constexpr const char* kSettingsFrame = "菜单_框架";
inline constexpr const char* kSettingsContent = "菜单_内容";
inline constexpr const char* kSettingsScrollBar = "纵向滚动条1";

// The card-stock page and the stock editor (card_stock_page, codes_page, the frame).
inline constexpr const char* kStockList = "超级列表框_卡密_列表";
inline constexpr const char* kStockEditorTabs = "高级选择夹_卡密_属性";
inline constexpr const char* kStockCountLabel = "标签_卡密_显示数量";
inline constexpr const char* kStockSoldLabel = "标签_卡密_已售数量";
inline constexpr const char* kStockPriceBox = "编辑框_卡密_价值";

// The command page and its editor (command_page, template_tools, the command wizards, the
// system-commands window).
inline constexpr const char* kCommandList = "超级列表框_命令_命令列表";
inline constexpr const char* kKeywordBox = "编辑框_命令_命令名";
inline constexpr const char* kReplyBox = "编辑框_命令_内容";

// The settings page's groups and controls that other modules place, fill or bind.
inline constexpr const char* kGuideGroup = "分组框_设置_基础1";  // the command page's resets
inline constexpr const char* kLevelGroup = "分组框_设置_基础2";  // the agent-level page's box
inline constexpr const char* kSharedStockButton = "超级按钮_首页_18";
inline constexpr const char* kAdminHelpButton = "超级按钮_代理_确定1";
inline constexpr const char* kAdBox = "编辑框_设置_自定义广告";

// The user page's level choice, which the agent-level page fills.
inline constexpr const char* kLevelCombo = "组合框_用户_更改代理";

}  // namespace settings::control
