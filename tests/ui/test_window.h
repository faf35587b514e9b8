// A small window for the window-layer tests: one control of each kind that raises events, every
// event bound to a routine that writes "control:event[:index]" to a log.
#pragma once
#include <string>
#include <vector>

#include "ui/form.h"

namespace ui::testing {

// Builds a new definition on each call. Only the flag varies between calls, and it goes into
// code_sets_raise_events unchanged.
inline WindowDefinition test_window(bool code_sets_raise_events = true) {
    WindowDefinition d;
    d.id = 7;
    d.title = "测试窗口";
    d.rect = {50, 50, 400, 300};
    d.code_sets_raise_events = code_sets_raise_events;
    using K = ControlKind;
    using C = ControlDefinition;
    // The control names here are the keys that the bindings below refer to, so renaming a control
    // means renaming its bindings too.
    d.controls = {
        C("按钮", K::Button, "确定", {1, 2, 3, 4}),
        C("编辑框", K::Edit, "初始", {5, 6, 7, 8}),
        C("只读", K::Edit).with_style(kReadOnly),
        C("选择框", K::CheckBox, "开关"),
        C("列表", K::ListView).with_style(kMultiSelect).with_columns({{"编号", 60}, {"名称", 100}}),
        C("组合框", K::ComboBox).with_items({{"甲", 1}, {"乙", 2}, {"丙", 3}}),
        C("清单", K::CheckListBox).with_items({{"一"}, {"二"}}),
        C("选择夹", K::TabControl).with_pages({"首页", "卡密", "设置"}),
        C("页按钮", K::Button, "", {}, "选择夹", 1),
        C("面板", K::Panel).hidden(),
        C("面板按钮", K::Button, "", {}, "面板"),
        C("停用", K::Button).disabled(),
        C("滚动条", K::VScrollBar).with_range(1, 100, 1),
        C("时钟", K::Timer).with_interval(500),
        C("标签", K::Label, "载入中").with_text_color(rgb(255, 80, 128)),
    };
    // An empty control name stands for the window itself. The logging handler prints such events
    // as "window".
    const std::vector<std::pair<std::string, EventKind>> events = {
        {"", EventKind::Created},
        {"", EventKind::FirstActivated},
        {"", EventKind::CloseRequested},
        {"", EventKind::Destroyed},
        {"按钮", EventKind::Clicked},
        {"按钮", EventKind::Pressed},
        {"编辑框", EventKind::ContentChanged},
        {"编辑框", EventKind::FocusEntered},
        {"编辑框", EventKind::FocusLeft},
        {"按钮", EventKind::FocusLeft},
        {"按钮", EventKind::FocusEntered},
        {"选择框", EventKind::Clicked},
        {"列表", EventKind::CurrentRowChanged},
        {"列表", EventKind::RowClicked},
        {"列表", EventKind::DoubleClicked},
        {"列表", EventKind::RightClicked},
        {"列表", EventKind::HeaderClicked},
        {"组合框", EventKind::ItemChosen},
        {"清单", EventKind::ItemChecked},
        {"选择夹", EventKind::PageChanged},
        {"滚动条", EventKind::ScrollChanged},
        {"时钟", EventKind::TimerTick},
        {"页按钮", EventKind::Clicked},
    };
    // Every binding names the same routine "log", so the single handler from logging_handlers
    // serves all of them.
    for (const auto& [control, kind] : events) {
        d.bindings.push_back({control, kind, "log"});
    }
    return d;
}

// Handlers: "log" appends to `log`.
inline Handlers logging_handlers(std::vector<std::string>& log) {
    // The lambda captures log by reference, so the vector must outlive the returned Handlers and
    // any form that uses them.
    return {{"log", [&log](Form& form, Event& e) {
                 (void)form;
                 // For example, a click on 按钮 logs "按钮:clicked". The event's text comes from
                 // event_name.
                 std::string line = (e.control.empty() ? std::string("window") : e.control) + ":" +
                                    std::string(event_name(e.kind));
                 // A negative index adds no suffix. Page 1 of 选择夹 gives "选择夹:page_changed:1".
                 if (e.index >= 0) {
                     line += ":" + std::to_string(e.index);
                 }
                 log.push_back(line);
             }}};
}

}  // namespace ui::testing
