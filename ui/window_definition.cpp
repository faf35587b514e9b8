/*
 * Maps control and event kinds to their text names and checks a WindowDefinition for consistency.
 * validate() walks the controls in table order, checking names, parent links and tab pages. It
 * then walks the bindings: window events must go to the window, control events to an existing
 * control, and optionally each routine must be among the given names. It collects every problem as
 * a text instead of stopping at the first.
 */
#include "ui/window_definition.h"

#include <algorithm>
#include <unordered_set>

namespace ui {

// A value outside the enumerators, such as one made by a cast, falls through the switch to "?".
// Some names differ from their enumerator: TabControl gives "tab" and VScrollBar gives
// "scroll_bar".
std::string_view kind_name(ControlKind kind) {
    switch (kind) {
        case ControlKind::Button:
            return "button";
        case ControlKind::PictureButton:
            return "picture_button";
        case ControlKind::Label:
            return "label";
        case ControlKind::Edit:
            return "edit";
        case ControlKind::CheckBox:
            return "check_box";
        case ControlKind::ComboBox:
            return "combo_box";
        case ControlKind::ListView:
            return "list_view";
        case ControlKind::TabControl:
            return "tab";
        case ControlKind::Panel:
            return "panel";
        case ControlKind::GroupBox:
            return "group_box";
        case ControlKind::PictureBox:
            return "picture_box";
        case ControlKind::VScrollBar:
            return "scroll_bar";
        case ControlKind::ProgressBar:
            return "progress_bar";
        case ControlKind::ListBox:
            return "list_box";
        case ControlKind::CheckListBox:
            return "check_list_box";
        case ControlKind::Timer:
            return "timer";
        case ControlKind::BalloonTip:
            return "balloon_tip";
    }
    return "?";
}

// Uses the same scheme as kind_name: one name per enumerator, and "?" for any other value.
std::string_view event_name(EventKind kind) {
    switch (kind) {
        case EventKind::Created:
            return "created";
        case EventKind::FirstActivated:
            return "first_activated";
        case EventKind::CloseRequested:
            return "close_requested";
        case EventKind::Destroyed:
            return "destroyed";
        case EventKind::Clicked:
            return "clicked";
        case EventKind::Pressed:
            return "pressed";
        case EventKind::DoubleClicked:
            return "double_clicked";
        case EventKind::RightClicked:
            return "right_clicked";
        case EventKind::ContentChanged:
            return "content_changed";
        case EventKind::FocusEntered:
            return "focus_entered";
        case EventKind::FocusLeft:
            return "focus_left";
        case EventKind::CurrentRowChanged:
            return "current_row_changed";
        case EventKind::RowClicked:
            return "row_clicked";
        case EventKind::HeaderClicked:
            return "header_clicked";
        case EventKind::ItemChosen:
            return "item_chosen";
        case EventKind::ItemChecked:
            return "item_checked";
        case EventKind::PageChanged:
            return "page_changed";
        case EventKind::ScrollChanged:
            return "scroll_changed";
        case EventKind::TimerTick:
            return "timer_tick";
        case EventKind::FilesDropped:
            return "files_dropped";
    }
    return "?";
}

// Scans in table order, so with duplicate names the first one wins; null means no control has that
// name. The pointer points into `controls` and is only good while that vector is not resized.
const ControlDefinition* WindowDefinition::find(std::string_view name) const {
    for (const ControlDefinition& c : controls) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

namespace {
// These are the kinds that may be named as a parent; a TabControl parent also requires a page.
bool is_container(ControlKind kind) {
    return kind == ControlKind::Panel || kind == ControlKind::GroupBox ||
           kind == ControlKind::PictureBox || kind == ControlKind::TabControl;
}
// Bindings to these events must use the control name "".
bool is_window_event(EventKind kind) {
    return kind == EventKind::Created || kind == EventKind::FirstActivated ||
           kind == EventKind::CloseRequested || kind == EventKind::Destroyed ||
           kind == EventKind::FilesDropped;
}
}  // namespace

std::vector<std::string> validate(const WindowDefinition& definition,
                                  const std::vector<std::string>* routines) {
    std::vector<std::string> problems;
    std::unordered_set<std::string> seen;
    for (const ControlDefinition& c : definition.controls) {
        // An unnamed control gets only this problem: its parent and page are not checked, and it
        // is not recorded in `seen`.
        if (c.name.empty()) {
            problems.push_back("a control has no name");
            continue;
        }
        // insert() fails for a name already met, so three controls named "ok" give two duplicate
        // reports.
        if (!seen.insert(c.name).second) {
            problems.push_back("duplicate control " + c.name);
        }
        if (c.parent.empty()) {
            if (c.page != -1) {
                problems.push_back(c.name + ": a page without a tab control");
            }
            continue;
        }
        // A parent comes before its children, so that a backend creates them in table order.
        const ControlDefinition* parent = nullptr;
        // Only earlier rows are searched, since the loop stops at the control itself. A parent
        // defined later, or a control naming itself, is therefore reported as unknown. When
        // earlier rows share the parent's name, the last of them is used.
        for (const ControlDefinition& p : definition.controls) {
            if (&p == &c) {
                break;
            }
            if (p.name == c.parent) {
                parent = &p;
            }
        }
        if (parent == nullptr) {
            problems.push_back(c.name + ": parent " + c.parent + " unknown or defined later");
        } else if (!is_container(parent->kind)) {
            problems.push_back(c.name + ": parent " + c.parent + " holds no controls");
        } else if (parent->kind == ControlKind::TabControl) {
            // The page must index the tab's page captions. With pages {"a", "b"} only 0 and 1
            // pass, and the default -1 is reported too.
            if (c.page < 0 || c.page >= static_cast<int>(parent->pages.size())) {
                problems.push_back(c.name + ": page out of range of " + c.parent);
            }
        } else if (c.page != -1) {
            problems.push_back(c.name + ": a page of " + c.parent + ", which is no tab control");
        }
    }
    for (const Binding& b : definition.bindings) {
        // The ternary is a mismatch test. A "" control with a control event such as Clicked is
        // reported, and so is a named control with a window event such as Created.
        if (b.control.empty() ? !is_window_event(b.event) : is_window_event(b.event)) {
            problems.push_back("binding " + b.control + "/" + std::string(event_name(b.event)) +
                               ": window events belong to the window (\"\")");
        }
        // This check runs even when the one above fired, so one binding can give several problems.
        if (!b.control.empty() && definition.find(b.control) == nullptr) {
            problems.push_back("binding to unknown control " + b.control);
        }
        // Skipped when `routines` is null; otherwise each binding's routine must match a listed
        // name exactly.
        if (routines != nullptr &&
            std::find(routines->begin(), routines->end(), b.routine) == routines->end()) {
            problems.push_back("unbound routine " + b.routine);
        }
    }
    return problems;
}

}  // namespace ui
