// What a backend implements so that the form model (form.h) shows as real windows.
//
// Model -> view. WindowRegistry::open builds the form's state from its definition, then asks the
// Backend for a WindowView (create_view), then raises created and first-activated. The view
// creates the window and every control of the definition, in table order (parents come before
// their children), from the form's current state (Form::controls()), and starts the timers
// whose interval is above 0. From then on every change the model makes reaches the view as
// changed(control, what, index): the view reads the new value from the form and applies it.
// The view never reports a change it was told about back as user input: while it applies a
// change it ignores the notifications its own control sends (EN_CHANGE, LVN_ITEMCHANGED ...).
// Destroying the form destroys its view (the WindowView's destructor closes the real window; it
// must not call back into the form).
// The model's geometry is the truth: sizes the window reports do not flow back.
//
// View -> model. Real input reaches the model through Form's user_* entry points, the same ones
// the window driver uses, with Echo::None (the control already shows the change; changes that
// handlers make are still reported). A timer's WM_TIMER calls Form::timer_tick; the close box
// calls Form::user_close. Everything runs on the window thread (window_thread.h).
//
// A scripted run (driver.h) keeps timers stopped on the real windows: a backend told so starts
// none and leaves ticks to the script.
#pragma once
#include <memory>
#include <string>

namespace ui {

class Form;

enum class Change {
    Title,     // the window's title (control "")
    Text,      // caption or edit text
    Geometry,  // left, top, width, height
    Visible,
    Enabled,
    Checked,      // check box
    Items,        // items of a combo box, list box or check-list box replaced
    CurrentItem,  // current item of a combo box or list box
    ItemChecked,  // index: the item of a check-list box whose check changed
    Columns,      // list view columns replaced
    Rows,         // all rows replaced (filled, cleared); selection and current cleared
    Sorted,       // index: the sort key (list_sort.h); the rows were sorted by it, selection and
                  // current cleared. A view may sort its own rows by the same routine and key.
    RowInserted,  // index: the new row
    RowDeleted,   // index: the row removed
    RowChanged,   // index: a row's cells, image, state or data changed
    Selection,    // current row and selected rows of a list view
    Page,         // current page of a tab control
    Position,     // scroll bar or progress bar position
    Range,        // scroll bar or progress bar range
    Interval,     // timer interval: 0 stops it, anything else (re)starts it
    Colors,       // text or background colour
    Font,         // font size
    Picture,      // the picture a picture box or picture button shows
    Parent,       // the control moved into another parent (ControlState::parent, rect)
    Caret,        // an edit box's caret (ControlState::caret)
    DropDown,     // a combo box's list dropped down or closed (ControlState::dropped_down)
    AcceptFiles,  // control "": whether the window takes dropped files
};

class WindowView {
  public:
    virtual ~WindowView() = default;
    // `control` is "" for the window itself; `index` as the Change says, else -1.
    virtual void changed(const std::string& control, Change what, int index) = 0;
    // Brings the window to the front (a second open of a single-instance window).
    virtual void bring_to_front() {}
    // The caret of an edit box as the real control has it (GBK byte offset); -1 when the view
    // does not know (the model's caret is used).
    virtual int caret(const std::string& /*control*/) { return -1; }
    // Lets the user move the window with the mouse while the button is held.
    virtual void drag() {}
};

class Backend {
  public:
    virtual ~Backend() = default;
    // The real window for `form`; nullptr leaves the window headless.
    virtual std::unique_ptr<WindowView> create_view(Form& form) = 0;
};

}  // namespace ui
