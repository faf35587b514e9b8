/*
 * Builds the definitions of three small information windows and the one handler table they share.
 * Each definition is made once, on first use, and kept in a function-local static. Bindings name
 * routines by string, and info_window_handlers maps those strings to the routines in the unnamed
 * namespace. The open_ functions hand a definition and a fresh handler table to the registry. Only
 * the administrator help window touches state: at creation it fills its password label from the
 * settings store, and its button hides the cover panel rather than closing the window.
 */
#include "plugin/settings/info_windows.h"

#include <string>

#include "plugin/engine/stores/settings_store.h"
#include "plugin/settings/home_page.h"
#include "plugin/settings/settings_frame.h"

namespace settings {
namespace {

using C = ui::ControlDefinition;
using K = ui::ControlKind;
using E = ui::EventKind;

// The cover's name: the controls built after the cover pass it as their last argument, and
// close_admin_help hides the control of this name.
constexpr const char* kCover = "图片框3";
// Built with empty text; show_admin_password fills it when the window is created.
constexpr const char* kPasswordLabel = "标签3";
// The value read_setting falls back to for the password key.
constexpr const char* kDefaultPassword = "581739";
// The plain colour that stands in for the windows' pictures.
constexpr ui::Color kPictureColour = ui::rgb(222, 232, 244);

ui::WindowDefinition build_admin_help() {
    ui::WindowDefinition w;
    w.id = kAdminHelpWindowId;
    w.title = kAdminHelpTitle;
    w.rect = ui::Rect{50, 50, 757, 395};
    w.single_instance = true;
    auto& c = w.controls;
    // The three ways, under the cover panel (made last, so that it lies over them).
    c.push_back(
        C("标签4", K::Label, "方法一.直接使用手机发送“管理功能”给任意好友", {8, 16, 216, 70}));
    c.push_back(C("标签5", K::Label, "推荐", {168, 40, 40, 24})
                    .with_text_color(ui::rgb(255, 255, 255))
                    .with_back_color(ui::rgb(255, 120, 40)));
    c.push_back(C("图片框4", K::PictureBox, "", {8, 96, 216, 224}).with_back_color(kPictureColour));
    c.push_back(C("标签14", K::Label,
                  "方法二.使用手机上机器人发送  管理密码  给任意人，则手机端机器人自己成为管理员",
                  {237, 14, 254, 70}));
    c.push_back(
        C("图片框1", K::PictureBox, "", {256, 96, 216, 224}).with_back_color(kPictureColour));
    c.push_back(C("标签1", K::Label,
                  "方法三.使用其他微信号，发  管理密码  给机器人，则该微信号成为管理员",
                  {509, 14, 232, 68}));
    c.push_back(
        C("图片框2", K::PictureBox, "", {512, 96, 224, 224}).with_back_color(kPictureColour));
    c.push_back(C("标签_卡密_提示4", K::Label, "管理密码可在 设置 中进行更改", {0, 341, 752, 27}));
    // Its 752 x 416 area from 0, 0 spans every method control; the lowest, 标签_卡密_提示4 at y 341 with
    // height 27, ends at 368.
    c.push_back(C(kCover, K::PictureBox, "", {0, 0, 752, 416}));
    c.push_back(
        C("标签2", K::Label,
          "如果我不在电脑旁该如何操作机器人呢？\r\n\r\n很简单，Tarvi发卡机器人的管理功能来帮"
          "您。\r\n\r\n您只需要发消息就可以远程操作机器人了。",
          {16, 24, 632, 128}, kCover)
            .with_font_size(12));
    c.push_back(C(kPasswordLabel, K::Label, "", {116, 200, 519, 56}, kCover).with_font_size(16));
    c.push_back(
        C("超级按钮_卡密_新建", K::Button, "查看如何开启管理功能", {240, 264, 272, 86}, kCover));
    // A binding with no control name reacts to the window itself, here to its creation.
    w.bindings.push_back({"", E::Created, "show_admin_password"});
    // This routine only hides the cover, which shows the three methods; the window stays open.
    w.bindings.push_back({"超级按钮_卡密_新建", E::Clicked, "close_admin_help"});
    return w;
}

ui::WindowDefinition build_shared_stock_info() {
    ui::WindowDefinition w;
    w.id = kSharedStockInfoWindowId;
    w.title = kSharedStockInfoTitle;
    w.rect = ui::Rect{50, 50, 525, 485};
    w.single_instance = true;
    auto& c = w.controls;
    c.push_back(C("标签4", K::Label, "共享卡密说明", {11, 16, 300, 36}).with_font_size(16));
    c.push_back(C("标签1", K::Label,
                  "让多个微信机器人共同销售一个机器人导入的卡密\r\n\r\n机器人多开方法：\r\n"
                  "复制机器人到不同目录即可\r\n\r\n多个机器人共同销售：\r\n使用其他机器人 "
                  "选择已经导入卡密的机器人.",
                  {11, 64, 541, 160}));
    c.push_back(C("标签2", K::Label, "1.", {11, 232, 24, 24}));
    c.push_back(
        C("图片框1", K::PictureBox, "", {35, 232, 200, 130}).with_back_color(kPictureColour));
    c.push_back(C("标签3", K::Label, "2.", {260, 232, 24, 24}));
    c.push_back(
        C("图片框2", K::PictureBox, "", {284, 232, 200, 130}).with_back_color(kPictureColour));
    c.push_back(C("超级按钮_首页_13", K::Button, "好的，朕懂了", {155, 376, 208, 72}));
    w.bindings.push_back({"超级按钮_首页_13", E::Clicked, "close_shared_stock_info"});
    return w;
}

ui::WindowDefinition build_agent_info() {
    ui::WindowDefinition w;
    w.id = kAgentInfoWindowId;
    w.title = kAgentInfoTitle;
    w.rect = ui::Rect{50, 50, 583, 503};
    w.single_instance = true;
    auto& c = w.controls;
    c.push_back(C("标签1", K::Label,
                  "加入代理之后，本机器人可以改成你的名字去销售哦。\r\n\r\n   "
                  "本宝宝尽量做到最大让利，代理最高可拿60%佣金。\r\n   \r\n      "
                  "只要您有渠道，无需任何技术，就可以挣钱啦。",
                  {49, 40, 503, 136}));
    c.push_back(C("超级按钮1", K::Button, "加入代理", {184, 195, 216, 64}));
    c.push_back(
        C("图片框1", K::PictureBox, "", {49, 280, 487, 160}).with_back_color(kPictureColour));
    w.bindings.push_back({"超级按钮1", E::Clicked, "open_agent_page"});
    return w;
}

// For example, with no stored password the label reads 当前密码：581739.
void show_admin_password(ui::Form& window) {
    window.set_text(
        kPasswordLabel,
        "当前密码：" + engine::read_setting(engine::setting_key::kPassword, kDefaultPassword));
}

void close_admin_help(ui::Form& window) {
    window.set_visible(kCover, false);
}

// Unlike close_admin_help, this ends the window itself.
void close_shared_stock_info(ui::Form& window) {
    window.destroy();
}

void open_agent_page(ui::Form& window) {
    window.services().open_url(kAgentPageAddress);
}

}  // namespace

// Built on the first call only; the returned reference stays valid for the rest of the program.
const ui::WindowDefinition& admin_help_definition() {
    static const ui::WindowDefinition definition = build_admin_help();
    return definition;
}

const ui::WindowDefinition& shared_stock_info_definition() {
    static const ui::WindowDefinition definition = build_shared_stock_info();
    return definition;
}

const ui::WindowDefinition& agent_info_definition() {
    static const ui::WindowDefinition definition = build_agent_info();
    return definition;
}

// Every window gets all four names, but each one only calls the names its own bindings list, so
// one table serves all three.
ui::Handlers info_window_handlers() {
    ui::Handlers h;
    h["show_admin_password"] = window_routine(&show_admin_password);
    h["close_admin_help"] = window_routine(&close_admin_help);
    h["close_shared_stock_info"] = window_routine(&close_shared_stock_info);
    h["open_agent_page"] = window_routine(&open_agent_page);
    return h;
}

// A fresh handler table is built on every open.
std::shared_ptr<ui::Form> open_admin_help(ui::WindowRegistry& registry) {
    return registry.open(admin_help_definition(), info_window_handlers());
}

std::shared_ptr<ui::Form> open_shared_stock_info(ui::WindowRegistry& registry) {
    return registry.open(shared_stock_info_definition(), info_window_handlers());
}

std::shared_ptr<ui::Form> open_agent_info(ui::WindowRegistry& registry) {
    return registry.open(agent_info_definition(), info_window_handlers());
}

}  // namespace settings
