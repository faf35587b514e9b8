// The form model: the state of every open window and its controls, and the one place where the
// platform's event rules live. Used only on the window thread (window_thread.h).
//
// Controls are addressed by name inside their window (names repeat across windows). Reading an
// unknown name gives an empty state; changing one does nothing (has() tells). A registry in
// strict mode (WindowRegistry::set_strict_names) also reports every such name to its handler.
//
// Events raised when CODE changes a control:
//   set_text on an edit box        content-changed, every time (also with the same text), unless
//                                  the control's or window's code_sets_raise_events is off
//   set_current_row on a list view current-row-changed when the current row becomes another row
//                                  (not when it becomes -1), same switch as above
//   set_page on a tab control      page-changed only when the page really changes
//   everything else (check box, items, current item, rows, position, interval, geometry ...)
//                                  raises nothing
// Events raised by USER input (user_* entry points; the window driver and a backend call them):
//   user_click      button, picture button, check box, label, picture box, panel: pressed, then
//                   clicked; a check box flips between the two. A button or picture button is
//                   disabled while its clicked routines run (a routine that pumps messages cannot
//                   be entered again by a second click); afterwards it takes the enabled state
//                   the routines last gave it (enabled when they gave none). A backend that reports
//                   the mouse going down itself calls user_press, then user_click_after_press on
//                   release.
//   user_type       the edit's text is replaced; content-changed once
//   user_focus      focus-left on the control that had the focus, then focus-entered
//   user_leave      focus-left
//   user_select_rows  list view, a mouse click: first row current, all selected;
//                   current-row-changed when the current row changed, then row-clicked (first row)
//   user_move_rows  list view, the keyboard moving the selection (arrow keys, Home, End, Page
//                   Up/Down, with Shift or Ctrl): first row current, all selected;
//                   current-row-changed when the current row changed, and nothing more (a row is
//                   clicked only by the mouse, or by Enter)
//   user_press_enter list view: Enter activates the current row as a double click does:
//                   row-clicked, then double-clicked; nothing without a current row
//   user_choose_item  combo box / list box: current item; item-chosen
//   user_check_item check-list box item (list view with check boxes: row) flips; item-checked
//   user_double_click list view: the row is clicked first (as user_select_rows), then
//                   double-clicked; other kinds: double-clicked
//   user_right_click list view: a row not selected becomes the only selected and current row
//                   (current-row-changed when it changed); a selected row keeps the selection;
//                   then right-clicked
//   user_header_click header-clicked (column)
//   user_pick_page  page-changed when the page changes; the same page raises nothing
//   user_scroll     the position moves; scroll-changed
//   timer_tick      timer-tick when the timer runs (interval above 0)
//   user_close      close-requested; unless a handler refused, the window is destroyed
// User input on a hidden or disabled control (itself, a parent, or a tab page not shown) is
// refused, as a real window would not deliver it (focus leaving excepted).
// Re-entrancy: a handler that changes controls raises the follow-on events at once, nested, as
// SendMessage does. Nesting deeper than kMaxEventDepth drops the event (dropped_events()).
// Closing: destroy() raises destroyed, tells the view and the registry; the form stays readable
// (is_open() false, every change ignored) while someone holds it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/list_sort.h"
#include "ui/services.h"
#include "ui/view.h"
#include "ui/window_definition.h"

namespace ui {

class Form;
class WindowRegistry;

// A control name that code gave a window and that the window does not have (strict mode).
struct NameFault {
    std::string window;    // the window's first title (GBK)
    std::string control;   // the name given (GBK)
    std::string_view use;  // "read", "change", "raise", "parent" (set_parent's new parent),
                           // "binding" or "definition parent" (the definition, at the open)
};
using NameFaultHandler = std::function<void(const NameFault&)>;

struct Event {
    EventKind kind = EventKind::Clicked;
    std::string control;  // "" = the window
    int index = -1;       // row, column, item, page or position, as the kind says
    bool refuse = false;  // close-requested: set by a handler to keep the window open
};

using Handler = std::function<void(Form&, Event&)>;
// Routine name -> handler, for the bindings of a definition.
using Handlers = std::unordered_map<std::string, Handler>;

// One row of a list view as the model keeps it: cells[0] is column 0. Selection and focus are
// the list's (ControlState::selected, current_row), not the row's.
struct ListRow {
    ListRow(std::vector<std::string> row_cells = {}) : cells(std::move(row_cells)) {}
    std::vector<std::string> cells;
    std::int32_t image = -1;
    std::int32_t state = -1;  // check state: -1 none, 0 unchecked, 1 checked
    std::int32_t param = 0;
    std::int32_t indent = 0;
    std::vector<std::int32_t> cell_images;  // element k-1 = image of column k

    const std::string& cell(std::size_t column) const;  // "" when absent
};

struct ControlState {
    std::string name;
    ControlKind kind = ControlKind::Label;
    std::string text;  // caption or text
    Rect rect;
    std::string parent;
    int parent_page = -1;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    bool multi_line = false;
    bool read_only = false;
    bool password = false;
    bool multi_select = false;
    bool check_boxes = false;
    bool centered = false;
    bool code_sets_raise_events = true;  // resolved from the control and the window
    std::vector<Item> items;             // combo box, list box, check-list box
    int current_item = -1;
    std::vector<bool> item_checks;  // check-list box, one per item
    std::vector<Column> columns;    // list view
    std::vector<ListRow> rows;
    int current_row = -1;
    std::vector<int> selected;       // selected rows in list order
    std::vector<std::string> pages;  // tab control
    int page = 0;
    int range_min = 0;
    int range_max = 100;
    int position = 0;
    int interval_ms = 0;  // timer; 0 = stopped
    std::optional<Color> text_color;
    std::optional<Color> back_color;
    int font_size = 0;
    std::string picture;        // picture box, picture button: a name of ui/pictures.h
    int caret = -1;             // edit box: GBK byte offset of the caret; -1 = the end
    bool dropped_down = false;  // combo box: its list is shown
};

// Results of user input.
enum class InputResult {
    Done,
    UnknownControl,
    WrongKind,     // the control does not take this input
    OutOfRange,    // row, item, column, page or position out of range
    NotShown,      // the control, a parent or its tab page is hidden
    Disabled,      // the control or a parent is disabled
    ReadOnly,      // typing into a read-only edit box
    WindowClosed,  // the form is no longer open
};
std::string_view describe(InputResult result);

// Whether a user entry point also reports its primary change to the view (the driver: yes; a
// backend relaying what its control already shows: no).
enum class Echo { ToView, None };

inline constexpr int kMaxEventDepth = 64;

class Form : public std::enable_shared_from_this<Form> {
  public:
    Form(WindowRegistry& registry, const WindowDefinition& definition, Handlers handlers);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const WindowDefinition& definition() const { return definition_; }
    const std::string& address() const { return definition_.title; }  // the first title
    const std::string& title() const { return title_; }
    const Rect& rect() const { return rect_; }  // the window's place and outer size
    bool is_open() const { return open_; }
    // Whether the window is shown (hiding keeps it open); Change::Visible of control "".
    bool window_visible() const { return window_visible_; }
    void set_window_visible(bool visible);
    // Whether files dropped on the window reach it (Change::AcceptFiles of control "").
    bool accepts_files() const { return accepts_files_; }
    void set_accepts_files(bool on);
    // The paths of the last drop (GBK), for the files-dropped routines.
    const std::vector<std::string>& dropped_files() const { return dropped_files_; }
    // Lets the user move the window with the mouse while the button is held (the view's drag;
    // headless nothing), e.g. from a title strip's pressed routine.
    void drag_window();
    WindowRegistry& registry() const { return registry_; }
    Services& services() const;
    WindowView* view() const { return view_.get(); }

    // Reading. has() and find() ask whether the window has the control; in strict mode every
    // other function that takes a control name reports a name the window does not have (user
    // input excepted: its InputResult tells).
    bool has(std::string_view name) const;
    const ControlState* find(std::string_view name) const;
    const ControlState& control(std::string_view name) const;  // unknown: an empty state
    const std::vector<ControlState>& controls() const { return controls_; }  // table order
    const std::string& text(std::string_view name) const { return control(name).text; }
    bool checked(std::string_view name) const { return control(name).checked; }
    int current_row(std::string_view name) const { return control(name).current_row; }
    int row_count(std::string_view name) const;
    const std::string& cell(std::string_view name, int row, int column) const;
    int page(std::string_view name) const { return control(name).page; }
    // True when the control, its parents and their tab pages are all shown.
    bool shown(std::string_view name) const;
    // What keeps a control from being shown: the control itself or a parent that is hidden, or
    // the tab control that shows another page than the one the control (or a parent) is on;
    // null when it is shown or unknown.
    const ControlState* hidden_by(std::string_view name) const;
    // The control itself or the nearest parent that is disabled; null when none is.
    const ControlState* disabled_by(std::string_view name) const;
    std::string focused() const { return focus_; }

    // Changes from code (rules at the top).
    void set_title(std::string title);
    void set_window_rect(Rect rect);  // Change::Geometry of control ""
    void set_text(std::string_view name, std::string text);
    // As set_text, raising nothing: for filling controls from stored values, so that the routines
    // that save a control's changes do not run.
    void set_text_quietly(std::string_view name, std::string text);
    void set_rect(std::string_view name, Rect rect);
    void set_left(std::string_view name, int left);
    void set_top(std::string_view name, int top);
    void set_visible(std::string_view name, bool visible);
    void set_enabled(std::string_view name, bool enabled);
    void set_checked(std::string_view name, bool checked);
    void set_text_color(std::string_view name, std::optional<Color> color);
    void set_back_color(std::string_view name, std::optional<Color> color);
    void set_font_size(std::string_view name, int points);
    void set_picture(std::string_view name, std::string picture);
    // Moves a control into another parent (a panel, group box, picture box or "" for the
    // window) at `rect` inside it; refused for an unknown parent, for a tab page, or when the
    // control would become its own ancestor.
    void set_parent(std::string_view name, std::string parent, Rect rect);
    // Edit box caret: the GBK byte offset, the view's when it knows it, else the model's
    // (-1 stored = the end); set_caret clamps to the text and to a character's start.
    int caret(std::string_view name) const;
    void set_caret(std::string_view name, int offset);
    // Inserts the text at the caret; the caret moves behind it; raises content-changed as
    // set_text does.
    void insert_at_caret(std::string_view name, std::string_view text);
    // Combo box: shows or closes its list.
    void set_dropped_down(std::string_view name, bool shown);
    // Items of a combo box, list box or check-list box.
    void set_items(std::string_view name, std::vector<Item> items);
    int add_item(std::string_view name, Item item);  // its index, -1 when refused
    void delete_item(std::string_view name, int index);
    void set_current_item(std::string_view name, int index);  // -1..count-1
    void set_item_checked(std::string_view name, int index, bool on);
    // List view.
    void set_columns(std::string_view name, std::vector<Column> columns);
    void set_rows(std::string_view name, std::vector<ListRow> rows);  // clears the selection
    int add_row(std::string_view name, ListRow row);                  // index, -1 when refused
    int insert_row(std::string_view name, int index, ListRow row);    // index clamped to the end
    void set_row(std::string_view name, int row, ListRow value);
    void set_cell(std::string_view name, int row, int column, std::string text);
    void delete_row(std::string_view name, int row);
    void clear_rows(std::string_view name);
    void set_row_state(std::string_view name, int row, std::int32_t state);
    void set_current_row(std::string_view name, int row);  // selects just that row; -1 clears
    // Sorts by `key` (list_sort.h); selection and focus are cleared, states, images, data and
    // indents stay with their rows. Nothing is raised; the view is told Change::Sorted with the
    // key, so that it can sort its own rows the same way.
    void sort_rows(std::string_view name, int key);
    // Tab control.
    void set_page(std::string_view name, int page);
    // Scroll bar, progress bar.
    void set_position(std::string_view name, int position);  // clamped to the range
    void set_range(std::string_view name, int min, int max);
    // Timer: 0 stops it.
    void set_interval(std::string_view name, int milliseconds);
    // Destroys the window without the close query: destroyed runs, the view and the registry
    // let go of it.
    void destroy();

    // User input (rules at the top).
    InputResult user_click(std::string_view name, Echo echo = Echo::ToView);
    InputResult user_press(std::string_view name, Echo echo = Echo::ToView);  // pressed only
    InputResult user_click_after_press(std::string_view name, Echo echo = Echo::ToView);
    InputResult user_type(std::string_view name, std::string text, Echo echo = Echo::ToView);
    InputResult user_focus(std::string_view name, Echo echo = Echo::ToView);
    InputResult user_leave(std::string_view name, Echo echo = Echo::ToView);
    InputResult user_select_rows(std::string_view name, const std::vector<int>& rows,
                                 Echo echo = Echo::ToView);
    InputResult user_move_rows(std::string_view name, const std::vector<int>& rows,
                               Echo echo = Echo::ToView);
    InputResult user_press_enter(std::string_view name);
    InputResult user_choose_item(std::string_view name, int item, Echo echo = Echo::ToView);
    InputResult user_check_item(std::string_view name, int item, Echo echo = Echo::ToView);
    InputResult user_double_click(std::string_view name, int row, Echo echo = Echo::ToView);
    InputResult user_right_click(std::string_view name, int row, Echo echo = Echo::ToView);
    InputResult user_header_click(std::string_view name, int column, Echo echo = Echo::ToView);
    InputResult user_pick_page(std::string_view name, int page, Echo echo = Echo::ToView);
    InputResult user_scroll(std::string_view name, int position, Echo echo = Echo::ToView);
    InputResult timer_tick(std::string_view name);
    // Files dropped on the window: files-dropped (control ""); WrongKind while it takes none.
    InputResult user_drop_files(std::vector<std::string> paths);
    // The close box: close-requested, then destroy unless refused. True when it closed.
    bool user_close();

    // Raises an event to the bound routines (as the platform would); for a window's own logic
    // that must run a routine as if the event had happened.
    void raise(EventKind kind, std::string_view control = {}, int index = -1);

  private:
    friend class WindowRegistry;
    ControlState* find_mutable(std::string_view name);
    // The control of that name (a name the window does not have is reported in strict mode);
    // changeable: null also while the form is closed.
    const ControlState* named(std::string_view name, std::string_view use) const;
    ControlState* changeable(std::string_view name);
    // Strict mode: the bindings and parents of the definition that name no control of it.
    void check_definition_names() const;
    void put_text(std::string_view name, std::string text, bool raise_events);
    void notify(const ControlState& c, Change what, int index = -1, Echo echo = Echo::ToView);
    InputResult check_input(std::string_view name, ControlState*& c);
    void select_only(ControlState& c, int row, Echo echo);
    InputResult put_selection(std::string_view name, const std::vector<int>& rows, Echo echo,
                              bool clicked);
    void attach_view(std::unique_ptr<WindowView> view) { view_ = std::move(view); }
    bool dispatch(Event& event);

    WindowRegistry& registry_;
    WindowDefinition definition_;
    std::string title_;
    Rect rect_;
    std::vector<ControlState> controls_;
    std::unordered_map<std::string, std::size_t> index_;
    std::unordered_multimap<std::string, Handler> bound_;  // key: control + '\0' + event
    std::unique_ptr<WindowView> view_;
    std::string focus_;
    bool open_ = true;
    bool window_visible_ = true;
    bool accepts_files_ = false;
    std::vector<std::string> dropped_files_;
    // Buttons whose clicked routines are running -> the enabled state they asked for meanwhile.
    std::unordered_map<std::string, bool> busy_buttons_;
};

// The open windows of one window thread, by first title.
class WindowRegistry {
  public:
    // `services` and `backend` (null: headless) must outlive the registry. The destructor closes
    // the windows left open, so their destroyed handlers run: what they use must outlive it.
    explicit WindowRegistry(Services& services, Backend* backend = nullptr);
    ~WindowRegistry();
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;

    Services& services() const { return *services_; }
    void set_services(Services& services) { services_ = &services; }
    void set_backend(Backend* backend) { backend_ = backend; }

    // Opens a window: builds its state, tells the opened-listener, creates the view, raises
    // created and then first-activated. A single-instance definition that is already open is
    // brought to the front and returned as it is (nothing raised). The returned form may be
    // closed already when its own handlers closed it.
    std::shared_ptr<Form> open(const WindowDefinition& definition, Handlers handlers = {});
    // Opens the window modal: open(), then the modal loop (set_modal_loop) until it is closed.
    // Without a modal loop it returns at once with the window open.
    std::shared_ptr<Form> open_modal(const WindowDefinition& definition, Handlers handlers = {});
    // The loop a modal window runs in, e.g. WindowThread::pump_until(form closed) or a
    // backend's own; it must return once the form is closed.
    void set_modal_loop(std::function<void(Form&)> loop) { modal_loop_ = std::move(loop); }
    // The oldest open window with this first title; null when none.
    Form* find(std::string_view first_title) const;
    bool is_open(std::string_view first_title) const { return find(first_title) != nullptr; }
    std::vector<std::shared_ptr<Form>> windows() const;
    // Destroys every open window, newest first (no close query).
    void close_all();

    // Called with (first title, true) when a window opens and (first title, false) once it is
    // destroyed.
    void set_window_listener(std::function<void(const std::string&, bool opened)> listener) {
        listener_ = std::move(listener);
    }
    // Events not raised because the nesting went deeper than kMaxEventDepth.
    std::uint64_t dropped_events() const { return dropped_; }

    // Strict control names, for tests and scripted runs: with a handler, every control name that
    // code gives a window of this registry and that the window does not have is reported to it
    // (on the window thread), and so is every binding or parent of a definition that names no
    // control of it, when the window opens. The call itself goes on as without the handler (an
    // empty state is read, nothing changes). has() and find() never report; user input reports
    // through its InputResult. An empty handler (the start) turns the check off.
    void set_strict_names(NameFaultHandler handler) { strict_names_ = std::move(handler); }
    bool strict_names() const { return static_cast<bool>(strict_names_); }

  private:
    friend class Form;
    void closed(Form& form);
    void name_fault(const Form& form, std::string_view control, std::string_view use) const;

    Services* services_;
    Backend* backend_;
    std::vector<std::shared_ptr<Form>> open_;
    std::function<void(const std::string&, bool)> listener_;
    std::function<void(Form&)> modal_loop_;
    NameFaultHandler strict_names_;
    int depth_ = 0;
    std::uint64_t dropped_ = 0;
};

// Copies between the model's rows and the sort's rows (cells[0] <-> text), padding cells to
// `columns` (when above the row's count).
ListViewRow to_sort_row(ListRow row, std::size_t columns);
ListRow from_sort_row(ListViewRow row);

}  // namespace ui
