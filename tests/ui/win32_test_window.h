// The Win32 backend's test window: one control of each kind, with captions in Chinese, every
// event that input can raise bound to the routine "log" (control:event[:index]). Shared by the
// backend's tests and the program that takes its picture.
#pragma once
#include <string>
#include <vector>

#include "ui/form.h"

namespace ui::testing {

// A new definition is built on every call, so each test or picture gets its own copy to change. A
// control given two more arguments after its rectangle is placed in the named control, and for the
// tab control the number gives the page.
inline WindowDefinition win32_test_window() {
    WindowDefinition d;
    d.id = 9;
    d.title = "控件窗口";
    d.rect = {40, 40, 540, 440};
    using K = ControlKind;
    using C = ControlDefinition;
    // In this list, every parent comes before the controls placed in it: 选择夹 before 页标签 and 页按钮,
    // 面板 before 面板按钮, and 分组框 before 分组选择.
    d.controls = {
        C("按钮", K::Button, "确定", {10, 10, 80, 26}),
        C("图片按钮", K::PictureButton, "首页", {100, 10, 80, 26}),
        C("标签", K::Label, "载入中……", {190, 14, 130, 20}).with_text_color(rgb(220, 20, 60)),
        C("编辑框", K::Edit, "初始", {10, 44, 150, 22}),
        C("多行", K::Edit, "第一行\r\n第二行", {170, 44, 150, 50}).with_style(kMultiLine),
        C("密码", K::Edit, "secret", {330, 44, 100, 22}).with_style(kPassword),
        C("只读", K::Edit, "只读文本", {440, 44, 80, 22}).with_style(kReadOnly),
        C("选择框", K::CheckBox, "开关", {330, 72, 100, 20}),
        C("组合框", K::ComboBox, "", {10, 72, 150, 24})
            .with_items({{"甲", 1}, {"乙", 2}, {"丙", 3}}),
        C("列表", K::ListView, "", {10, 104, 300, 120})
            .with_style(kMultiSelect | kCheckBoxes)
            .with_columns({{"编号", 60}, {"名称", 120}, {"价格", 80}}),
        C("选择夹", K::TabControl, "", {320, 104, 200, 120}).with_pages({"首页", "卡密"}),
        C("页标签", K::Label, "第一页的内容", {10, 34, 150, 20}, "选择夹", 0),
        C("页按钮", K::Button, "第二页", {10, 34, 100, 26}, "选择夹", 1),
        C("面板", K::Panel, "", {10, 232, 200, 80}).with_back_color(rgb(255, 248, 220)),
        C("面板按钮", K::Button, "面板里", {10, 10, 100, 26}, "面板"),
        C("分组框", K::GroupBox, "分组", {220, 232, 140, 80}),
        C("分组选择", K::CheckBox, "选项", {10, 24, 100, 20}, "分组框"),
        C("图片框", K::PictureBox, "", {370, 232, 140, 3}).with_back_color(rgb(128, 128, 128)),
        C("滚动条", K::VScrollBar, "", {500, 240, 18, 90}).with_range(1, 100, 1),
        C("进度条", K::ProgressBar, "", {370, 244, 120, 18}).with_range(0, 100, 40),
        C("列表框", K::ListBox, "", {370, 268, 120, 60}).with_items({{"春"}, {"夏"}, {"秋"}}),
        C("清单", K::CheckListBox, "", {10, 320, 200, 70}).with_items({{"一号"}, {"二号"}}),
        C("时钟", K::Timer).with_interval(500),
        C("提示", K::BalloonTip),
    };
    // Each pair names a control and an event. The empty name is used only with the window's
    // closing and destruction events.
    const std::vector<std::pair<std::string, EventKind>> events = {
        {"", EventKind::CloseRequested},        {"", EventKind::Destroyed},
        {"按钮", EventKind::Pressed},           {"按钮", EventKind::Clicked},
        {"图片按钮", EventKind::Clicked},       {"编辑框", EventKind::ContentChanged},
        {"编辑框", EventKind::FocusEntered},    {"编辑框", EventKind::FocusLeft},
        {"选择框", EventKind::Clicked},         {"组合框", EventKind::ItemChosen},
        {"列表", EventKind::CurrentRowChanged}, {"列表", EventKind::RowClicked},
        {"列表", EventKind::DoubleClicked},     {"列表", EventKind::RightClicked},
        {"列表", EventKind::HeaderClicked},     {"列表", EventKind::ItemChecked},
        {"选择夹", EventKind::PageChanged},     {"滚动条", EventKind::ScrollChanged},
        {"列表框", EventKind::ItemChosen},      {"清单", EventKind::ItemChecked},
        {"时钟", EventKind::TimerTick},         {"面板按钮", EventKind::Clicked},
    };
    for (const auto& [control, kind] : events) {
        // Every binding calls the same routine, "log", so a single handler records every event.
        d.bindings.push_back({control, kind, "log"});
    }
    return d;
}

// Rows for the list: codes, names and prices as a shop shows them.
inline std::vector<ListRow> win32_test_rows() {
    std::vector<ListRow> rows;
    // The codes read "10" before "2" as text but after it as numbers. The prices do the same, and
    // the last row has an empty price and a code that is not a number.
    const char* names[][3] = {{"3", "月卡", "100"},
                              {"1", "周卡", "20"},
                              {"2", "季卡", "9"},
                              {"10", "年卡", "250"},
                              {"/a", "体验卡", ""}};
    for (const auto& n : names) {
        ListRow row({n[0], n[1], n[2]});
        // A state of 0 leaves the row unchecked, while the driver's dump counts a state of 1 as
        // checked.
        row.state = 0;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace ui::testing
