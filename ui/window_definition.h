// Windows as data. A WindowDefinition is a plain table: the window's id, first title, place and
// size, and its controls in creation order, each with kind, caption, geometry inside its parent
// (pixels), parent, initial state and the style bits its kind needs; plus the event bindings
// (control, event) -> routine name. Routines are std::functions handed over by name when a window
// is opened (WindowRegistry::open), so a definition holds no code and the handlers are written
// once against the form model (form.h).
// Parents: "" is the window itself; a panel, group box or picture box by name; a control on a tab
// page names the tab control in `parent` and the page (0-based) in `page`.
// Event bindings name the window itself with the control name "".
// validate() lists what is wrong with a definition (duplicate names, unknown parents, pages out
// of range, bindings to unknown controls or routines); an empty list means it is sound.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ui {

enum class ControlKind {
    Button,
    PictureButton,
    Label,
    Edit,
    CheckBox,
    ComboBox,
    ListView,  // report style
    TabControl,
    Panel,
    GroupBox,
    PictureBox,
    VScrollBar,
    ProgressBar,
    ListBox,
    CheckListBox,
    Timer,
    BalloonTip,
};

// "button", "picture_button", "label", "edit", "check_box", "combo_box", "list_view", "tab",
// "panel", "group_box", "picture_box", "scroll_bar", "progress_bar", "list_box",
// "check_list_box", "timer", "balloon_tip".
std::string_view kind_name(ControlKind kind);

enum class EventKind {
    Created,         // window
    FirstActivated,  // window
    CloseRequested,  // window; a handler may refuse (Event::refuse)
    Destroyed,       // window
    Clicked,         // index -1
    Pressed,         // mouse button down on the control
    DoubleClicked,   // index: row of a list view, else -1
    RightClicked,    // index: row of a list view, else -1
    ContentChanged,  // edit box text
    FocusEntered,
    FocusLeft,
    CurrentRowChanged,  // index: the new current row
    RowClicked,         // index: the row clicked
    HeaderClicked,      // index: column
    ItemChosen,         // index: item of a combo box or list box
    ItemChecked,        // index: item of a check-list box or row of a list view with check boxes
    PageChanged,        // index: the new page
    ScrollChanged,      // index: the new position
    TimerTick,
    FilesDropped,  // window (control ""): Form::dropped_files() holds the paths
};

std::string_view event_name(EventKind kind);

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// A colour as 0xRRGGBB.
struct Color {
    std::uint32_t rgb = 0;
    bool operator==(const Color&) const = default;
};
constexpr Color rgb(int r, int g, int b) {
    return Color{(static_cast<std::uint32_t>(r & 0xFF) << 16) |
                 (static_cast<std::uint32_t>(g & 0xFF) << 8) |
                 static_cast<std::uint32_t>(b & 0xFF)};
}

struct Column {
    Column(std::string caption_text = {}, int width_px = 80)
        : caption(std::move(caption_text)), width(width_px) {}
    std::string caption;
    int width;
};

// An item of a combo box, list box or check-list box.
struct Item {
    Item(std::string item_text = {}, std::int32_t item_data = 0)
        : text(std::move(item_text)), data(item_data) {}
    std::string text;
    std::int32_t data;
    bool operator==(const Item&) const = default;
};

// Style bits (ControlDefinition::with_style).
enum Style : unsigned {
    kMultiLine = 1,    // edit
    kReadOnly = 2,     // edit
    kPassword = 4,     // edit
    kMultiSelect = 8,  // list view (Ctrl and Shift), list box
    kCheckBoxes = 16,  // list view rows with a check state
    kCentered = 32,    // label: each line of the text centred in the label's width
};

// One row of a window's control table. The constructor takes what every row has; the with_*
// calls add what a kind needs, e.g.
//   ControlDefinition("列表", ControlKind::ListView, "", {3, 42, 717, 340}, "选择夹", 1)
//       .with_columns({{"编号", 60}, {"名称", 120}})
struct ControlDefinition {
    ControlDefinition(std::string control_name, ControlKind control_kind,
                      std::string caption_text = {}, Rect geometry = {},
                      std::string parent_name = {}, int parent_page = -1)
        : name(std::move(control_name)),
          kind(control_kind),
          caption(std::move(caption_text)),
          rect(geometry),
          parent(std::move(parent_name)),
          page(parent_page) {}

    ControlDefinition& hidden() {
        visible = false;
        return *this;
    }
    ControlDefinition& disabled() {
        enabled = false;
        return *this;
    }
    ControlDefinition& initially_checked() {
        checked = true;
        return *this;
    }
    ControlDefinition& with_style(unsigned bits) {
        multi_line = (bits & kMultiLine) != 0;
        read_only = (bits & kReadOnly) != 0;
        password = (bits & kPassword) != 0;
        multi_select = (bits & kMultiSelect) != 0;
        check_boxes = (bits & kCheckBoxes) != 0;
        centered = (bits & kCentered) != 0;
        return *this;
    }
    ControlDefinition& with_columns(std::vector<Column> list) {
        columns = std::move(list);
        return *this;
    }
    ControlDefinition& with_items(std::vector<Item> list) {
        items = std::move(list);
        return *this;
    }
    ControlDefinition& with_pages(std::vector<std::string> list) {
        pages = std::move(list);
        return *this;
    }
    ControlDefinition& with_interval(int ms) {
        interval_ms = ms;
        return *this;
    }
    ControlDefinition& with_range(int min, int max, int start) {
        range_min = min;
        range_max = max;
        position = start;
        return *this;
    }
    ControlDefinition& with_text_color(Color c) {
        text_color = c;
        return *this;
    }
    ControlDefinition& with_back_color(Color c) {
        back_color = c;
        return *this;
    }
    ControlDefinition& with_font_size(int points) {
        font_size = points;
        return *this;
    }
    ControlDefinition& with_picture(std::string picture_name) {
        picture = std::move(picture_name);
        return *this;
    }
    ControlDefinition& with_code_sets_raise_events(bool on) {
        code_sets_raise_events = on;
        return *this;
    }

    std::string name;
    ControlKind kind;
    std::string caption;  // caption or initial text
    Rect rect;            // inside the parent
    std::string parent;   // "" = the window
    int page;             // page of the tab control `parent`; -1 when the parent is no tab
    bool visible = true;
    bool enabled = true;
    bool checked = false;  // check box

    // Style, each used by the kinds it names.
    bool multi_line = false;
    bool read_only = false;
    bool password = false;
    bool multi_select = false;
    bool check_boxes = false;
    bool centered = false;
    std::vector<Column> columns;     // list view
    std::vector<Item> items;         // combo box, list box, check-list box
    std::vector<std::string> pages;  // tab control: page captions
    int interval_ms = 0;             // timer: 0 = stopped
    int range_min = 0;               // scroll bar, progress bar
    int range_max = 100;
    int position = 0;
    std::optional<Color> text_color;
    std::optional<Color> back_color;
    int font_size = 0;    // points; 0 = the default font
    std::string picture;  // picture button, picture box: the picture's name (backend's business)
    // Whether setting this edit box's text from code raises content-changed, or setting this list
    // view's current row from code raises current-row-changed; unset: the window's rule.
    std::optional<bool> code_sets_raise_events;
};

struct Binding {
    std::string control;  // "" = the window
    EventKind event = EventKind::Clicked;
    std::string routine;  // name looked up in the Handlers at open
};

struct WindowDefinition {
    std::uint32_t id = 0;
    std::string title;  // the first title: the window's address while it is open
    Rect rect;          // place on the screen and outer size
    bool single_instance = true;
    // The window's rule for controls that do not set code_sets_raise_events: setting an edit
    // box's text or a list view's current row from code raises the event a user change raises.
    bool code_sets_raise_events = true;
    // A borderless window with drawn controls: no system caption bar; its title strip and its
    // hide and close buttons are controls of its own.
    bool skinned = false;
    std::vector<ControlDefinition> controls;
    std::vector<Binding> bindings;

    const ControlDefinition* find(std::string_view name) const;
};

// Problems of a definition, one text each (ASCII and the names involved); `routines` are the
// routine names that will be bound (null: routines are not checked).
std::vector<std::string> validate(const WindowDefinition& definition,
                                  const std::vector<std::string>* routines = nullptr);

}  // namespace ui
