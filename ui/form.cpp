/*
 * Keeps an in-memory model of one window's controls, built from a WindowDefinition, and runs the
 * window's events through handler routines bound by control name and event kind. Code-side setters
 * go through changeable(), which stops them once the window is closed, and then tell an attached
 * view what changed. The user_* methods first pass check_input (window open, control known, shown,
 * enabled) and then update the model and raise events, so handlers always see the new state.
 * WindowRegistry opens, lists and closes the forms, reports unknown control names, and holds the
 * event nesting depth that every form's dispatch shares. A form must be owned by a shared_ptr, as
 * dispatch, destroy and button clicks call shared_from_this.
 */
#include "ui/form.h"

#include <algorithm>
#include <utility>

#include "common/gbk_text.h"

namespace ui {
namespace {

// Returned by control() for unknown names, so callers always get a valid reference; every unknown
// name reads the same default-built state.
const ControlState& empty_state() {
    static const ControlState state{};
    return state;
}

// Joins control name and event kind with a NUL between them, so a window-level event (empty
// control) gets a key of just the NUL and the kind byte; the constructor builds keys with it and
// dispatch looks them up.
std::string binding_key(std::string_view control, EventKind kind) {
    std::string key(control);
    key.push_back('\0');
    key.push_back(static_cast<char>(kind));
    return key;
}

// Kinds that keep an item list; set_items, add_item, delete_item, set_current_item and
// user_choose_item refuse every other kind.
bool has_items(ControlKind kind) {
    return kind == ControlKind::ComboBox || kind == ControlKind::ListBox ||
           kind == ControlKind::CheckListBox;
}
// Kinds with a min, max and position, checked by set_position and set_range.
bool has_range(ControlKind kind) {
    return kind == ControlKind::VScrollBar || kind == ControlKind::ProgressBar;
}
// Kinds that user_click accepts; others, such as Edit or ListView, get WrongKind there.
bool clickable(ControlKind kind) {
    return kind == ControlKind::Button || kind == ControlKind::PictureButton ||
           kind == ControlKind::CheckBox || kind == ControlKind::Label ||
           kind == ControlKind::PictureBox || kind == ControlKind::Panel;
}
// Rejects a negative index before the cast, so -1 with size 5 gives false instead of wrapping to a
// huge unsigned value.
bool in_range(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

}  // namespace

// Columns past the row's own cells read as a shared empty string, so short rows act as if padded
// with blanks.
const std::string& ListRow::cell(std::size_t column) const {
    static const std::string empty;
    return column < cells.size() ? cells[column] : empty;
}

// The fallback "?" is reached only for a value that matches none of the listed enumerators.
std::string_view describe(InputResult result) {
    switch (result) {
        case InputResult::Done:
            return "done";
        case InputResult::UnknownControl:
            return "unknown control";
        case InputResult::WrongKind:
            return "the control does not take this event";
        case InputResult::OutOfRange:
            return "out of range";
        case InputResult::NotShown:
            return "control not shown";
        case InputResult::Disabled:
            return "control disabled";
        case InputResult::ReadOnly:
            return "read-only";
        case InputResult::WindowClosed:
            return "window not open";
    }
    return "?";
}

// Turns a model row into the sort-row shape: cell 0 becomes text and the rest become sub_texts.
// Short rows are padded first, so a row with one cell and columns 3 gives its text plus two empty
// sub_texts. The row is taken by value so its strings can be moved out.
ListViewRow to_sort_row(ListRow row, std::size_t columns) {
    ListViewRow out;
    if (row.cells.size() < columns) {
        row.cells.resize(columns);
    }
    // With no cells and columns 0 there is nothing to move, and text and sub_texts stay empty.
    if (!row.cells.empty()) {
        out.text = std::move(row.cells.front());
        out.sub_texts.assign(std::make_move_iterator(row.cells.begin() + 1),
                             std::make_move_iterator(row.cells.end()));
    }
    out.image = row.image;
    out.state = row.state;
    out.param = row.param;
    out.indent = row.indent;
    out.sub_images = std::move(row.cell_images);
    return out;
}

// Reverse of to_sort_row; the result always has at least one cell, the text, even when that text
// is empty.
ListRow from_sort_row(ListViewRow row) {
    ListRow out;
    out.cells.reserve(row.sub_texts.size() + 1);
    out.cells.push_back(std::move(row.text));
    for (std::string& text : row.sub_texts) {
        out.cells.push_back(std::move(text));
    }
    out.image = row.image;
    out.state = row.state;
    out.param = row.param;
    out.indent = row.indent;
    out.cell_images = std::move(row.sub_images);
    return out;
}

// ---------------------------------------------------------------------------------------------

Form::Form(WindowRegistry& registry, const WindowDefinition& definition, Handlers handlers)
    : registry_(registry),
      definition_(definition),
      title_(definition.title),
      rect_(definition.rect) {
    // Each ControlDefinition becomes a ControlState in definition order. Only this constructor
    // adds to controls_, so pointers returned by find stay valid for the form's life.
    controls_.reserve(definition_.controls.size());
    for (const ControlDefinition& d : definition_.controls) {
        ControlState c;
        c.name = d.name;
        c.kind = d.kind;
        c.text = d.caption;
        c.rect = d.rect;
        c.parent = d.parent;
        c.parent_page = d.page;
        c.visible = d.visible;
        c.enabled = d.enabled;
        c.checked = d.checked;
        c.multi_line = d.multi_line;
        c.read_only = d.read_only;
        c.password = d.password;
        c.multi_select = d.multi_select;
        c.check_boxes = d.check_boxes;
        c.centered = d.centered;
        // A control's own setting wins when present; otherwise the window-wide default applies.
        c.code_sets_raise_events =
            d.code_sets_raise_events.value_or(definition_.code_sets_raise_events);
        c.items = d.items;
        // item_checks is kept the same length as items, with every item unchecked; set_items,
        // add_item and delete_item keep that length in step.
        c.item_checks.assign(d.items.size(), false);
        c.columns = d.columns;
        c.pages = d.pages;
        c.range_min = d.range_min;
        c.range_max = d.range_max;
        // std::clamp needs low <= high, which the max ensures; an inverted range collapses to
        // range_min, so min 10, max 5 and position 7 give 10.
        c.position = std::clamp(d.position, d.range_min, std::max(d.range_min, d.range_max));
        c.interval_ms = d.interval_ms;
        c.text_color = d.text_color;
        c.back_color = d.back_color;
        c.font_size = d.font_size;
        c.picture = d.picture;
        // A combo box whose caption equals an item's text starts with the first such item current;
        // if none matches, current_item keeps its default.
        if (d.kind == ControlKind::ComboBox && !d.caption.empty()) {
            for (std::size_t i = 0; i < d.items.size(); ++i) {
                if (d.items[i].text == d.caption) {
                    c.current_item = static_cast<int>(i);
                    break;
                }
            }
        }
        // The index is recorded before push_back, so controls_.size() is the new control's
        // position.
        index_.emplace(c.name, controls_.size());
        controls_.push_back(std::move(c));
    }
    // Bindings whose routine has no entry in handlers, or an empty one, are dropped without
    // notice; dispatch reads bound_ with equal_range and runs every handler stored under a key.
    for (const Binding& b : definition_.bindings) {
        auto it = handlers.find(b.routine);
        if (it != handlers.end() && it->second) {
            bound_.emplace(binding_key(b.control, b.event), it->second);
        }
    }
}

Form::~Form() = default;

Services& Form::services() const {
    return registry_.services();
}

bool Form::has(std::string_view name) const {
    return find(name) != nullptr;
}

// Looks the name up without reporting a miss; named() is the reporting variant.
const ControlState* Form::find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &controls_[it->second];
}

// Non-const lookup built on find; like find, it reports nothing for an unknown name.
ControlState* Form::find_mutable(std::string_view name) {
    return const_cast<ControlState*>(find(name));
}

// Reports a missing name to the registry together with how it was used ("read", "change", "raise"
// and so on); the registry passes this on only when a strict-names callback is set.
const ControlState* Form::named(std::string_view name, std::string_view use) const {
    const ControlState* c = find(name);
    if (c == nullptr) {
        registry_.name_fault(*this, name, use);
    }
    return c;
}

// Returns null both for unknown names and for a closed window, which makes every setter a no-op
// after destroy; the name is still checked and reported on a closed window.
ControlState* Form::changeable(std::string_view name) {
    const ControlState* c = named(name, "change");
    return open_ ? const_cast<ControlState*>(c) : nullptr;
}

// Unknown names read as the shared default state rather than failing.
const ControlState& Form::control(std::string_view name) const {
    const ControlState* c = named(name, "read");
    return c != nullptr ? *c : empty_state();
}

// open() runs this only in strict mode. It reports bindings and parents that name no control;
// bindings with an empty control are window-level and skipped.
void Form::check_definition_names() const {
    for (const Binding& b : definition_.bindings) {
        if (!b.control.empty() && find(b.control) == nullptr) {
            registry_.name_fault(*this, b.control, "binding");
        }
    }
    for (const ControlState& c : controls_) {
        if (!c.parent.empty() && find(c.parent) == nullptr) {
            registry_.name_fault(*this, c.parent, "definition parent");
        }
    }
}

// Unknown names count as zero rows through control()'s default state.
int Form::row_count(std::string_view name) const {
    return static_cast<int>(control(name).rows.size());
}

// A bad row or a negative column gives the empty string; a column past the row's cells is handled
// by ListRow::cell.
const std::string& Form::cell(std::string_view name, int row, int column) const {
    static const std::string empty;
    const ControlState& c = control(name);
    if (!in_range(row, c.rows.size()) || column < 0) {
        return empty;
    }
    return c.rows[static_cast<std::size_t>(row)].cell(static_cast<std::size_t>(column));
}

// A control counts as shown only if its name exists and nothing on its parent chain hides it.
bool Form::shown(std::string_view name) const {
    return named(name, "read") != nullptr && hidden_by(name) == nullptr;
}

// Walks from the control up its parents and returns the first one that hides it: a control with
// visible false, or a TabControl parent whose current page differs from the child's parent_page. A
// control on page 1 of a tab control showing page 0 is hidden by the tab control. The walk ends
// with null at a root or at an unknown parent name.
const ControlState* Form::hidden_by(std::string_view name) const {
    const ControlState* const start = named(name, "read");
    const ControlState* c = start;
    // Parent names from the definition are not checked for cycles, so the walk stops after 64
    // steps and treats the control as hidden by itself.
    for (int guard = 0; c != nullptr && guard < 64; ++guard) {
        if (!c->visible) {
            return c;
        }
        if (c->parent.empty()) {
            return nullptr;
        }
        const ControlState* parent = find(c->parent);
        if (parent == nullptr) {
            return nullptr;
        }
        if (parent->kind == ControlKind::TabControl && c->parent_page != parent->page) {
            return parent;
        }
        c = parent;
    }
    return start;  // a chain of parents that does not end is never shown
}

// Same walk as hidden_by for enabled, but tab pages play no part. After 64 steps without reaching
// a root, the control counts as disabled by itself.
const ControlState* Form::disabled_by(std::string_view name) const {
    const ControlState* const start = named(name, "read");
    const ControlState* c = start;
    for (int guard = 0; c != nullptr && guard < 64; ++guard) {
        if (!c->enabled) {
            return c;
        }
        c = c->parent.empty() ? nullptr : find(c->parent);
    }
    return c == nullptr ? nullptr : start;
}

// The view hears of a change only when one is attached and echo is ToView; any other Echo value
// leaves the view untold.
void Form::notify(const ControlState& c, Change what, int index, Echo echo) {
    if (view_ && echo == Echo::ToView) {
        view_->changed(c.name, what, index);
    }
}

// Returns false when the window is closed (Destroyed excepted) or when the nesting limit drops the
// event, and true otherwise, including when no handler is bound.
bool Form::dispatch(Event& event) {
    if (!open_ && event.kind != EventKind::Destroyed) {
        return false;
    }
    auto range = bound_.equal_range(binding_key(event.control, event.kind));
    if (range.first == range.second) {
        return true;
    }
    // The depth lives on the registry, so handlers in one window that raise events in another all
    // count against the same limit.
    if (registry_.depth_ >= kMaxEventDepth) {
        ++registry_.dropped_;
        return false;
    }
    // Handlers may close this window or open others: keep this form alive and copy the
    // handlers, so that nothing they do pulls the ground from under the loop.
    std::shared_ptr<Form> keep = shared_from_this();
    std::vector<Handler> handlers;
    for (auto it = range.first; it != range.second; ++it) {
        handlers.push_back(it->second);
    }
    ++registry_.depth_;
    for (Handler& handler : handlers) {
        handler(*this, event);
    }
    --registry_.depth_;
    return true;
}

// An unknown control name is reported but still dispatched; an empty control means a window-level
// event.
void Form::raise(EventKind kind, std::string_view control, int index) {
    if (!control.empty()) {
        named(control, "raise");
    }
    // The last field starts false; user_close reads it back after dispatch as the refuse flag.
    Event event{kind, std::string(control), index, false};
    dispatch(event);
}

// --- changes from code ------------------------------------------------------------------------

void Form::set_title(std::string title) {
    // Ignored once closed; unlike the control setters, an unchanged title still notifies.
    // Window-level changes use an empty control name.
    if (!open_) {
        return;
    }
    title_ = std::move(title);
    if (view_) {
        view_->changed("", Change::Title, -1);
    }
}

// An unchanged rect sends nothing to the view.
void Form::set_window_rect(Rect rect) {
    if (!open_ || rect_ == rect) {
        return;
    }
    rect_ = rect;
    if (view_) {
        view_->changed("", Change::Geometry, -1);
    }
}

// Through put_text, this can raise ContentChanged for Edit controls.
void Form::set_text(std::string_view name, std::string text) {
    put_text(name, std::move(text), true);
}

// Same as set_text, but never raises ContentChanged.
void Form::set_text_quietly(std::string_view name, std::string text) {
    put_text(name, std::move(text), false);
}

// Text is replaced and the view notified even when unchanged. For a combo box the current item
// follows the text: the first item with equal text, or -1 when none matches.
void Form::put_text(std::string_view name, std::string text, bool raise_events) {
    ControlState* c = changeable(name);
    if (c == nullptr) {
        return;
    }
    if (c->kind == ControlKind::ComboBox) {
        c->current_item = -1;
        for (std::size_t i = 0; i < c->items.size(); ++i) {
            if (c->items[i].text == text) {
                c->current_item = static_cast<int>(i);
                break;
            }
        }
    }
    c->text = std::move(text);
    notify(*c, Change::Text);
    // Only Edit controls raise here, and only when their code_sets_raise_events is set; combo text
    // set by code raises nothing.
    if (raise_events && c->kind == ControlKind::Edit && c->code_sets_raise_events) {
        raise(EventKind::ContentChanged, name);
    }
}

void Form::set_rect(std::string_view name, Rect rect) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->rect == rect) {
        return;
    }
    c->rect = rect;
    notify(*c, Change::Geometry);
}

// Goes through set_rect, so an unchanged left edge sends nothing to the view.
void Form::set_left(std::string_view name, int left) {
    if (const ControlState* c = changeable(name)) {
        Rect r = c->rect;
        r.left = left;
        set_rect(name, r);
    }
}

// Goes through set_rect, so an unchanged top edge sends nothing to the view.
void Form::set_top(std::string_view name, int top) {
    if (const ControlState* c = changeable(name)) {
        Rect r = c->rect;
        r.top = top;
        set_rect(name, r);
    }
}

// Changes only this control's own flag; children keep theirs, and shown() reports them hidden
// through hidden_by.
void Form::set_visible(std::string_view name, bool visible) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->visible == visible) {
        return;
    }
    c->visible = visible;
    notify(*c, Change::Visible);
}

// While a button's Clicked routines run, user_click_after_press holds it in busy_buttons_. A
// request made then is stored and applied when they end, and the last request wins: a routine that
// disables the button leaves it disabled afterwards.
void Form::set_enabled(std::string_view name, bool enabled) {
    ControlState* c = changeable(name);
    if (c == nullptr) {
        return;
    }
    if (auto busy = busy_buttons_.find(c->name); busy != busy_buttons_.end()) {
        busy->second = enabled;  // applied when its routines have ended
        return;
    }
    if (c->enabled == enabled) {
        return;
    }
    c->enabled = enabled;
    notify(*c, Change::Enabled);
}

void Form::set_checked(std::string_view name, bool checked) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->checked == checked) {
        return;
    }
    c->checked = checked;
    notify(*c, Change::Checked);
}

// Compares the optional values, so going from a color to nullopt or back counts as a change.
void Form::set_text_color(std::string_view name, std::optional<Color> color) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->text_color == color) {
        return;
    }
    c->text_color = color;
    notify(*c, Change::Colors);
}

void Form::set_back_color(std::string_view name, std::optional<Color> color) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->back_color == color) {
        return;
    }
    c->back_color = color;
    notify(*c, Change::Colors);
}

void Form::set_font_size(std::string_view name, int points) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->font_size == points) {
        return;
    }
    c->font_size = points;
    notify(*c, Change::Font);
}

// An identical picture string sends nothing.
void Form::set_picture(std::string_view name, std::string picture) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->picture == picture) {
        return;
    }
    c->picture = std::move(picture);
    notify(*c, Change::Picture);
}

// An empty parent moves the control to the window level. An unknown parent or a TabControl parent
// is refused. A new parent_page of -1 matches no page, since hidden_by only compares it to a tab
// control's page.
void Form::set_parent(std::string_view name, std::string parent, Rect rect) {
    ControlState* c = changeable(name);
    if (c == nullptr) {
        return;
    }
    if (!parent.empty()) {
        const ControlState* p = named(parent, "parent");
        if (p == nullptr || p->kind == ControlKind::TabControl) {
            return;
        }
        // No control may become its own ancestor.
        for (int guard = 0; p != nullptr && guard < 64; ++guard) {
            // Walks up from the new parent; reaching the control itself means it would become its
            // own ancestor. With A the parent of B, set_parent(A, "B") walks B, then A, and
            // refuses.
            if (p->name == c->name) {
                return;
            }
            p = p->parent.empty() ? nullptr : find(p->parent);
        }
    }
    // The given rect is taken even when the parent name is unchanged, and the view gets Parent,
    // not Geometry.
    c->parent = std::move(parent);
    c->parent_page = -1;
    c->rect = rect;
    notify(*c, Change::Parent);
}

// Byte offset into the GBK text, or -1 for non-Edit controls. The view's caret is used when it
// gives one, else the stored one; values out of range, such as the -1 that user_type stores, mean
// the end of the text. With "a" and then a two-byte character (size 3), offset 2 falls inside the
// character and becomes 1.
int Form::caret(std::string_view name) const {
    const ControlState* c = named(name, "read");
    if (c == nullptr || c->kind != ControlKind::Edit) {
        return -1;
    }
    int at = view_ ? view_->caret(c->name) : -1;
    if (at < 0) {
        at = c->caret;
    }
    const int size = static_cast<int>(c->text.size());
    if (at < 0 || at > size) {
        return size;
    }
    if (!gbk::is_char_boundary(c->text, static_cast<std::size_t>(at))) {
        --at;  // inside a double-byte character: before it
    }
    return at;
}

// Clamps to the text and steps back out of a double-byte character in the same way as caret(); the
// view is notified even when the offset is unchanged.
void Form::set_caret(std::string_view name, int offset) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::Edit) {
        return;
    }
    const int size = static_cast<int>(c->text.size());
    offset = std::clamp(offset, 0, size);
    if (!gbk::is_char_boundary(c->text, static_cast<std::size_t>(offset))) {
        --offset;
    }
    c->caret = offset;
    notify(*c, Change::Caret);
}

// Inserts at caret(name), which may come from the view. Text "abc" with the caret at 1 and "XY"
// inserted gives "aXYbc", with the caret at 3.
void Form::insert_at_caret(std::string_view name, std::string_view text) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::Edit) {
        return;
    }
    const int at = caret(name);
    std::string updated = c->text;
    updated.insert(static_cast<std::size_t>(at), text);
    const int behind = at + static_cast<int>(text.size());
    // The name is copied because put_text may raise ContentChanged, and its handlers may change
    // this control or close the window.
    const std::string control = c->name;
    // The caret is placed before the text is shown, so that a view showing the new text can put
    // its caret behind the insertion at once.
    c->caret = behind;
    put_text(control, std::move(updated), true);
    // After the handlers, the caret is clamped to whatever text is now there and sent only while
    // the window is still open.
    if (ControlState* after = find_mutable(control); after != nullptr && open_) {
        after->caret = std::min(behind, static_cast<int>(after->text.size()));
        notify(*after, Change::Caret);
    }
}

// Only combo boxes drop down; the same state twice sends nothing.
void Form::set_dropped_down(std::string_view name, bool shown) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::ComboBox || c->dropped_down == shown) {
        return;
    }
    c->dropped_down = shown;
    notify(*c, Change::DropDown);
}

void Form::set_window_visible(bool visible) {
    if (!open_ || window_visible_ == visible) {
        return;
    }
    window_visible_ = visible;
    if (view_) {
        view_->changed("", Change::Visible, -1);
    }
}

// user_drop_files refuses drops while this is off.
void Form::set_accepts_files(bool on) {
    if (!open_ || accepts_files_ == on) {
        return;
    }
    accepts_files_ = on;
    if (view_) {
        view_->changed("", Change::AcceptFiles, -1);
    }
}

void Form::drag_window() {
    if (open_ && view_) {
        view_->drag();
    }
}

// Every check is cleared and the current item reset, but a combo box's text is left as it was.
void Form::set_items(std::string_view name, std::vector<Item> items) {
    ControlState* c = changeable(name);
    if (c == nullptr || !has_items(c->kind)) {
        return;
    }
    c->items = std::move(items);
    c->item_checks.assign(c->items.size(), false);
    c->current_item = -1;
    notify(*c, Change::Items);
}

// Returns the new item's index, or -1 when the control is unknown, closed or keeps no items.
int Form::add_item(std::string_view name, Item item) {
    ControlState* c = changeable(name);
    if (c == nullptr || !has_items(c->kind)) {
        return -1;
    }
    c->items.push_back(std::move(item));
    c->item_checks.push_back(false);
    notify(*c, Change::Items);
    return static_cast<int>(c->items.size()) - 1;
}

// The current item follows the removal: a removed current item becomes -1, and a later one moves
// down, so current 4 after deleting item 2 becomes 3.
void Form::delete_item(std::string_view name, int index) {
    ControlState* c = changeable(name);
    if (c == nullptr || !has_items(c->kind) || !in_range(index, c->items.size())) {
        return;
    }
    c->items.erase(c->items.begin() + index);
    c->item_checks.erase(c->item_checks.begin() + index);
    if (c->current_item == index) {
        c->current_item = -1;
    } else if (c->current_item > index) {
        --c->current_item;
    }
    notify(*c, Change::Items);
}

// -1 clears the selection, and a combo box's text then becomes empty; no event is raised.
void Form::set_current_item(std::string_view name, int index) {
    ControlState* c = changeable(name);
    if (c == nullptr || !has_items(c->kind) || (index != -1 && !in_range(index, c->items.size()))) {
        return;
    }
    c->current_item = index;
    if (c->kind == ControlKind::ComboBox) {
        c->text = index >= 0 ? c->items[static_cast<std::size_t>(index)].text : std::string();
    }
    notify(*c, Change::CurrentItem);
}

// There is no kind check: any control whose item_checks holds the index is accepted, and the view
// is told which index changed.
void Form::set_item_checked(std::string_view name, int index, bool on) {
    ControlState* c = changeable(name);
    if (c == nullptr || !in_range(index, c->item_checks.size())) {
        return;
    }
    c->item_checks[static_cast<std::size_t>(index)] = on;
    notify(*c, Change::ItemChecked, index);
}

// Rows are not padded to the new column count here; sort_rows pads them when it runs.
void Form::set_columns(std::string_view name, std::vector<Column> columns) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::ListView) {
        return;
    }
    c->columns = std::move(columns);
    notify(*c, Change::Columns);
}

// The current row and selection are reset, since their indices would point into the old rows.
void Form::set_rows(std::string_view name, std::vector<ListRow> rows) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::ListView) {
        return;
    }
    c->rows = std::move(rows);
    c->current_row = -1;
    c->selected.clear();
    notify(*c, Change::Rows);
}

int Form::add_row(std::string_view name, ListRow row) {
    return insert_row(name, -1, std::move(row));  // -1: at the end
}

// A negative or too large index appends. Selected and current indices at or after the insertion
// point move up, so a selection of {1,3} with a row inserted at 2 becomes {1,4}.
int Form::insert_row(std::string_view name, int index, ListRow row) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::ListView) {
        return -1;
    }
    const int count = static_cast<int>(c->rows.size());
    if (index < 0 || index > count) {
        index = count;
    }
    c->rows.insert(c->rows.begin() + index, std::move(row));
    for (int& s : c->selected) {
        if (s >= index) {
            ++s;
        }
    }
    if (c->current_row >= index) {
        ++c->current_row;
    }
    notify(*c, Change::RowInserted, index);
    return index;
}

// The whole row is replaced; selection and current row stay as they are.
void Form::set_row(std::string_view name, int row, ListRow value) {
    ControlState* c = changeable(name);
    if (c == nullptr || !in_range(row, c->rows.size())) {
        return;
    }
    c->rows[static_cast<std::size_t>(row)] = std::move(value);
    notify(*c, Change::RowChanged, row);
}

// Grows the row's cells up to the column; the 4095 cap keeps this call from making more than 4096
// cells.
void Form::set_cell(std::string_view name, int row, int column, std::string text) {
    ControlState* c = changeable(name);
    if (c == nullptr || !in_range(row, c->rows.size()) || column < 0 || column > 4095) {
        return;
    }
    std::vector<std::string>& cells = c->rows[static_cast<std::size_t>(row)].cells;
    if (cells.size() <= static_cast<std::size_t>(column)) {
        cells.resize(static_cast<std::size_t>(column) + 1);
    }
    cells[static_cast<std::size_t>(column)] = std::move(text);
    notify(*c, Change::RowChanged, row);
}

// The removed row leaves the selection and later rows move down, so {1,3,5} after deleting row 3
// becomes {1,4}; a removed current row becomes -1.
void Form::delete_row(std::string_view name, int row) {
    ControlState* c = changeable(name);
    if (c == nullptr || !in_range(row, c->rows.size())) {
        return;
    }
    c->rows.erase(c->rows.begin() + row);
    std::erase(c->selected, row);
    for (int& s : c->selected) {
        if (s > row) {
            --s;
        }
    }
    if (c->current_row == row) {
        c->current_row = -1;
    } else if (c->current_row > row) {
        --c->current_row;
    }
    notify(*c, Change::RowDeleted, row);
}

void Form::clear_rows(std::string_view name) {
    set_rows(name, {});
}

// user_check_item reads a state of 1 as checked for list views with check boxes.
void Form::set_row_state(std::string_view name, int row, std::int32_t state) {
    ControlState* c = changeable(name);
    if (c == nullptr || !in_range(row, c->rows.size())) {
        return;
    }
    c->rows[static_cast<std::size_t>(row)].state = state;
    notify(*c, Change::RowChanged, row);
}

// The row becomes both current and the only selected row; -1 clears both.
void Form::select_only(ControlState& c, int row, Echo echo) {
    c.current_row = row;
    c.selected.clear();
    if (row >= 0) {
        c.selected.push_back(row);
    }
    notify(c, Change::Selection, -1, echo);
}

// Selection is always sent to the view. CurrentRowChanged is raised only when the row changes to a
// real row and the control's code_sets_raise_events is set.
void Form::set_current_row(std::string_view name, int row) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::ListView ||
        (row != -1 && !in_range(row, c->rows.size()))) {
        return;
    }
    const bool changed = c->current_row != row;
    select_only(*c, row, Echo::ToView);
    if (changed && row >= 0 && c->code_sets_raise_events) {
        raise(EventKind::CurrentRowChanged, name, row);
    }
}

// Rows are padded to the column count, put in the order given by sorted_order for key, and the
// current row and selection are cleared, since their indices no longer match.
void Form::sort_rows(std::string_view name, int key) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::ListView) {
        return;
    }
    // The rows are sorted where they are: each holds at least a cell per column, as a list
    // view's row holds a text per column.
    class ModelRows : public SortSource {
      public:
        // Adapts the rows to the SortSource interface. columns_ starts at 1 and grows to the
        // widest row, so an empty list still reports one column.
        explicit ModelRows(const std::vector<ListRow>& rows) : rows_(rows) {
            for (const ListRow& row : rows_) {
                columns_ = std::max(columns_, row.cells.size());
            }
        }
        std::size_t size() const override { return rows_.size(); }
        std::size_t columns() const override { return columns_; }
        std::string_view text(std::size_t row, std::size_t column) const override {
            return rows_[row].cell(column);
        }
        std::int32_t image(std::size_t row) const override { return rows_[row].image; }
        std::int32_t state(std::size_t row) const override { return rows_[row].state; }
        std::int32_t param(std::size_t row) const override { return rows_[row].param; }

      private:
        // Holds a reference: the temporary ModelRows lives only until the end of the put_in_order
        // statement, and the rows are not reordered until sorted_order has returned.
        const std::vector<ListRow>& rows_;
        std::size_t columns_ = 1;
    };
    for (ListRow& row : c->rows) {
        if (row.cells.size() < c->columns.size()) {
            row.cells.resize(c->columns.size());
        }
    }
    put_in_order(c->rows, sorted_order(ModelRows(c->rows), key));
    c->current_row = -1;
    c->selected.clear();
    notify(*c, Change::Sorted, key);
}

// A page change made by code always raises PageChanged, unlike set_text; a page out of range or
// equal to the current one does nothing.
void Form::set_page(std::string_view name, int page) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::TabControl || !in_range(page, c->pages.size()) ||
        c->page == page) {
        return;
    }
    c->page = page;
    notify(*c, Change::Page);
    raise(EventKind::PageChanged, name, page);
}

void Form::set_position(std::string_view name, int position) {
    ControlState* c = changeable(name);
    if (c == nullptr || !has_range(c->kind)) {
        return;
    }
    // Clamped as in the constructor, so an out-of-range position is brought into range rather than
    // refused.
    position = std::clamp(position, c->range_min, std::max(c->range_min, c->range_max));
    if (c->position == position) {
        return;
    }
    c->position = position;
    notify(*c, Change::Position);
}

// A max below min collapses to min. The position is then clamped again through set_position, so
// position 50 after set_range(0, 20) becomes 20 and the view also gets Position.
void Form::set_range(std::string_view name, int min, int max) {
    ControlState* c = changeable(name);
    if (c == nullptr || !has_range(c->kind)) {
        return;
    }
    c->range_min = min;
    c->range_max = std::max(min, max);
    notify(*c, Change::Range);
    set_position(name, c->position);
}

// Negative intervals become 0, and timer_tick raises no tick for a 0 interval.
void Form::set_interval(std::string_view name, int milliseconds) {
    ControlState* c = changeable(name);
    if (c == nullptr || c->kind != ControlKind::Timer) {
        return;
    }
    c->interval_ms = std::max(0, milliseconds);
    notify(*c, Change::Interval);
}

// Destroyed is raised while open_ is still true, so its handlers can still read and change
// controls. Only then is the window closed, focus cleared, the view dropped and the registry told.
// keep holds the form while the registry drops its own pointer.
void Form::destroy() {
    if (!open_) {
        return;
    }
    std::shared_ptr<Form> keep = shared_from_this();
    raise(EventKind::Destroyed);
    open_ = false;
    focus_.clear();
    view_.reset();
    registry_.closed(*this);
}

// --- user input -------------------------------------------------------------------------------

InputResult Form::check_input(std::string_view name, ControlState*& c) {
    // The order sets the result: closed window, unknown name, Timer or BalloonTip, not shown,
    // disabled. c stays null for an unknown name and points to the control for every later result.
    if (!open_) {
        return InputResult::WindowClosed;
    }
    c = find_mutable(name);
    if (c == nullptr) {
        return InputResult::UnknownControl;
    }
    if (c->kind == ControlKind::Timer || c->kind == ControlKind::BalloonTip) {
        return InputResult::WrongKind;
    }
    if (!shown(name)) {
        return InputResult::NotShown;
    }
    if (disabled_by(name) != nullptr) {
        return InputResult::Disabled;
    }
    return InputResult::Done;
}

// Raises Pressed for any kind that passes check_input, with no click handling.
InputResult Form::user_press(std::string_view name, Echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    raise(EventKind::Pressed, name);
    return InputResult::Done;
}

// Pressed comes first; the click is then checked and handled again in user_click_after_press.
InputResult Form::user_click(std::string_view name, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (!clickable(c->kind)) {
        return InputResult::WrongKind;
    }
    raise(EventKind::Pressed, name);
    if (!open_) {
        return InputResult::Done;  // the pressed routine closed the window: the click is spent
    }
    return user_click_after_press(name, echo);  // checks again: a pressed handler may hide it
}

InputResult Form::user_click_after_press(std::string_view name, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (!clickable(c->kind)) {
        return InputResult::WrongKind;
    }
    // A check box flips before Clicked is raised, so its handlers see the new state.
    if (c->kind == ControlKind::CheckBox) {
        c->checked = !c->checked;
        notify(*c, Change::Checked, -1, echo);
    }
    if (c->kind != ControlKind::Button && c->kind != ControlKind::PictureButton) {
        raise(EventKind::Clicked, name);
        return InputResult::Done;
    }
    // Disabled while its routines run; the form is kept, as they may close the window.
    const std::shared_ptr<Form> keep = shared_from_this();
    // The name is copied because the handlers may close the window.
    const std::string button = c->name;
    // The view hears of the disable whatever echo says, so the button is visibly off while its
    // routines run.
    c->enabled = false;
    notify(*c, Change::Enabled);
    // The entry starts true, so a button that no routine changes is enabled again afterwards;
    // set_enabled overwrites it meanwhile.
    busy_buttons_[button] = true;
    raise(EventKind::Clicked, button);
    const auto busy = busy_buttons_.find(button);
    // A missing entry counts as enabled.
    const bool enabled = busy == busy_buttons_.end() || busy->second;
    if (busy != busy_buttons_.end()) {
        busy_buttons_.erase(busy);
    }
    if (ControlState* after = find_mutable(button); after != nullptr && open_) {
        after->enabled = enabled;
        notify(*after, Change::Enabled);
    }
    return InputResult::Done;
}

// Only Edit and ComboBox take typing, and read-only ones refuse it. Unlike put_text, a combo box's
// current item is left as it was. The caret is set to -1, so caret() uses the view's caret or the
// end of the text.
InputResult Form::user_type(std::string_view name, std::string text, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind != ControlKind::Edit && c->kind != ControlKind::ComboBox) {
        return InputResult::WrongKind;
    }
    if (c->read_only) {
        return InputResult::ReadOnly;
    }
    c->text = std::move(text);
    c->caret = -1;
    notify(*c, Change::Text, -1, echo);
    raise(EventKind::ContentChanged, name);
    return InputResult::Done;
}

// The paths are stored for handlers to read before FilesDropped is raised, and they replace any
// earlier drop.
InputResult Form::user_drop_files(std::vector<std::string> paths) {
    if (!open_) {
        return InputResult::WindowClosed;
    }
    if (!accepts_files_) {
        return InputResult::WrongKind;
    }
    dropped_files_ = std::move(paths);
    raise(EventKind::FilesDropped);
    return InputResult::Done;
}

// Focusing the focused control raises nothing. The previous control gets FocusLeft while focus_ is
// empty, and focus_ is set afterwards, replacing any focus a FocusLeft handler set.
InputResult Form::user_focus(std::string_view name, Echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (focus_ == name) {
        return InputResult::Done;
    }
    if (!focus_.empty()) {
        const std::string previous = std::exchange(focus_, std::string());
        raise(EventKind::FocusLeft, previous);
    }
    focus_ = std::string(name);
    raise(EventKind::FocusEntered, name);
    return InputResult::Done;
}

// Only open and known are checked, so hidden or disabled controls can still lose focus, and
// FocusLeft is raised even if the control was not focused.
InputResult Form::user_leave(std::string_view name, Echo) {
    ControlState* c = nullptr;
    if (!open_) {
        return InputResult::WindowClosed;
    }
    if ((c = find_mutable(name)) == nullptr) {
        return InputResult::UnknownControl;
    }
    if (focus_ == name) {
        focus_.clear();
    }
    raise(EventKind::FocusLeft, name);
    return InputResult::Done;
}

// Raises RowClicked after the selection change.
InputResult Form::user_select_rows(std::string_view name, const std::vector<int>& rows, Echo echo) {
    return put_selection(name, rows, echo, true);
}

// Changes the selection without RowClicked.
InputResult Form::user_move_rows(std::string_view name, const std::vector<int>& rows, Echo echo) {
    return put_selection(name, rows, echo, false);
}

// With a current row this raises RowClicked and then DoubleClicked for it; with none it ends Done
// and raises nothing.
InputResult Form::user_press_enter(std::string_view name) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind != ControlKind::ListView) {
        return InputResult::WrongKind;
    }
    const int row = c->current_row;
    if (row < 0) {
        return InputResult::Done;
    }
    raise(EventKind::RowClicked, name, row);
    raise(EventKind::DoubleClicked, name, row);
    return InputResult::Done;
}

// Every row must be valid, or nothing changes. The first listed row becomes current, and the
// selection is sorted and de-duplicated. Rows {5,2,5} give current 5 and selection {2,5}, or {5}
// when multi_select is off.
InputResult Form::put_selection(std::string_view name, const std::vector<int>& rows, Echo echo,
                                bool clicked) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind != ControlKind::ListView) {
        return InputResult::WrongKind;
    }
    if (rows.empty()) {
        return InputResult::OutOfRange;
    }
    for (int row : rows) {
        if (!in_range(row, c->rows.size())) {
            return InputResult::OutOfRange;
        }
    }
    const int first = rows.front();
    const bool changed = c->current_row != first;
    c->current_row = first;
    c->selected = rows;
    std::sort(c->selected.begin(), c->selected.end());
    c->selected.erase(std::unique(c->selected.begin(), c->selected.end()), c->selected.end());
    if (!c->multi_select && c->selected.size() > 1) {
        c->selected.assign(1, first);
    }
    notify(*c, Change::Selection, -1, echo);
    // CurrentRowChanged fires only when the first row differs from the old current row; RowClicked
    // follows when clicked is set.
    if (changed) {
        raise(EventKind::CurrentRowChanged, name, first);
    }
    if (clicked) {
        raise(EventKind::RowClicked, name, first);
    }
    return InputResult::Done;
}

// The view is told before ItemChosen, and a combo box's text becomes the item's text first.
InputResult Form::user_choose_item(std::string_view name, int item, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (!has_items(c->kind)) {
        return InputResult::WrongKind;
    }
    if (!in_range(item, c->items.size())) {
        return InputResult::OutOfRange;
    }
    c->current_item = item;
    if (c->kind == ControlKind::ComboBox) {
        c->text = c->items[static_cast<std::size_t>(item)].text;
    }
    notify(*c, Change::CurrentItem, -1, echo);
    raise(EventKind::ItemChosen, name, item);
    return InputResult::Done;
}

InputResult Form::user_check_item(std::string_view name, int item, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    // A check list box toggles the item's check.
    if (c->kind == ControlKind::CheckListBox) {
        if (!in_range(item, c->item_checks.size())) {
            return InputResult::OutOfRange;
        }
        c->item_checks[static_cast<std::size_t>(item)] =
            !c->item_checks[static_cast<std::size_t>(item)];
        notify(*c, Change::ItemChecked, item, echo);
    } else if (c->kind == ControlKind::ListView && c->check_boxes) {
        if (!in_range(item, c->rows.size())) {
            return InputResult::OutOfRange;
        }
        std::int32_t& state = c->rows[static_cast<std::size_t>(item)].state;
        state = state == 1 ? 0 : 1;
        notify(*c, Change::RowChanged, item, echo);
    } else {
        return InputResult::WrongKind;
    }
    raise(EventKind::ItemChecked, name, item);
    return InputResult::Done;
}

// For a list view the row is selected first, which can fail with OutOfRange or raise
// CurrentRowChanged and RowClicked. Other kinds raise DoubleClicked with -1 and ignore row.
InputResult Form::user_double_click(std::string_view name, int row, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind == ControlKind::ListView) {
        if (InputResult r = user_select_rows(name, {row}, echo); r != InputResult::Done) {
            return r;
        }
        raise(EventKind::DoubleClicked, name, row);
        return InputResult::Done;
    }
    raise(EventKind::DoubleClicked, name, -1);
    return InputResult::Done;
}

// Right-clicking a row already in the selection keeps a multi-row selection; any other row becomes
// the only selection before RightClicked.
InputResult Form::user_right_click(std::string_view name, int row, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind != ControlKind::ListView) {
        raise(EventKind::RightClicked, name, -1);
        return InputResult::Done;
    }
    if (!in_range(row, c->rows.size())) {
        return InputResult::OutOfRange;
    }
    if (std::find(c->selected.begin(), c->selected.end(), row) == c->selected.end()) {
        const bool changed = c->current_row != row;
        select_only(*c, row, echo);
        if (changed) {
            raise(EventKind::CurrentRowChanged, name, row);
        }
    }
    raise(EventKind::RightClicked, name, row);
    return InputResult::Done;
}

// Only validates and raises HeaderClicked; any sorting is up to its handlers.
InputResult Form::user_header_click(std::string_view name, int column, Echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind != ControlKind::ListView) {
        return InputResult::WrongKind;
    }
    if (!in_range(column, c->columns.size())) {
        return InputResult::OutOfRange;
    }
    raise(EventKind::HeaderClicked, name, column);
    return InputResult::Done;
}

// Picking the current page raises nothing.
InputResult Form::user_pick_page(std::string_view name, int page, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind != ControlKind::TabControl) {
        return InputResult::WrongKind;
    }
    if (!in_range(page, c->pages.size())) {
        return InputResult::OutOfRange;
    }
    if (c->page != page) {
        c->page = page;
        notify(*c, Change::Page, -1, echo);
        raise(EventKind::PageChanged, name, page);
    }
    return InputResult::Done;
}

// Positions outside the range are refused rather than clamped, unlike set_position.
InputResult Form::user_scroll(std::string_view name, int position, Echo echo) {
    ControlState* c = nullptr;
    if (InputResult r = check_input(name, c); r != InputResult::Done) {
        return r;
    }
    if (c->kind != ControlKind::VScrollBar) {
        return InputResult::WrongKind;
    }
    if (position < c->range_min || position > c->range_max) {
        return InputResult::OutOfRange;
    }
    c->position = position;
    notify(*c, Change::Position, -1, echo);
    raise(EventKind::ScrollChanged, name, position);
    return InputResult::Done;
}

// Skips the shown and enabled checks; a timer with interval 0 ticks without raising.
InputResult Form::timer_tick(std::string_view name) {
    if (!open_) {
        return InputResult::WindowClosed;
    }
    const ControlState* c = find(name);
    if (c == nullptr) {
        return InputResult::UnknownControl;
    }
    if (c->kind != ControlKind::Timer) {
        return InputResult::WrongKind;
    }
    if (c->interval_ms > 0) {
        raise(EventKind::TimerTick, name);
    }
    return InputResult::Done;
}

// CloseRequested goes through dispatch directly so the refuse flag can be read afterwards. Returns
// whether the window ended up closed; if a handler already closed it, destroy is not called again.
bool Form::user_close() {
    if (!open_) {
        return false;
    }
    std::shared_ptr<Form> keep = shared_from_this();
    Event event{EventKind::CloseRequested, std::string(), -1, false};
    dispatch(event);
    if (event.refuse || !open_) {
        return !open_;
    }
    destroy();
    return true;
}

// ---------------------------------------------------------------------------------------------

WindowRegistry::WindowRegistry(Services& services, Backend* backend)
    : services_(&services), backend_(backend) {}

// Closing every window here raises Destroyed in each one.
WindowRegistry::~WindowRegistry() {
    close_all();
}

// For a single-instance definition, an open form with the same id and an address equal to the
// title is brought to the front and returned, with no events raised.
std::shared_ptr<Form> WindowRegistry::open(const WindowDefinition& definition, Handlers handlers) {
    if (definition.single_instance) {
        for (const std::shared_ptr<Form>& form : open_) {
            if (form->definition().id == definition.id && form->address() == definition.title) {
                if (form->view() != nullptr) {
                    form->view()->bring_to_front();
                }
                return form;
            }
        }
    }
    // Made shared so that dispatch, destroy and button clicks can call shared_from_this.
    auto form = std::make_shared<Form>(*this, definition, std::move(handlers));
    if (strict_names_) {
        form->check_definition_names();
    }
    open_.push_back(form);
    if (listener_) {
        listener_(form->address(), true);
    }
    if (backend_ != nullptr) {
        form->attach_view(backend_->create_view(*form));
    }
    // Raised after the form is listed and its view attached, so handlers can find it and their
    // changes reach the view.
    form->raise(EventKind::Created);
    form->raise(EventKind::FirstActivated);
    return form;
}

std::shared_ptr<Form> WindowRegistry::open_modal(const WindowDefinition& definition,
                                                 Handlers handlers) {
    // The modal loop runs only if the window is still open, since Created or FirstActivated
    // handlers may already have closed it.
    std::shared_ptr<Form> form = open(definition, std::move(handlers));
    if (modal_loop_ && form->is_open()) {
        modal_loop_(*form);
    }
    return form;
}

// Returns the first listed form whose address matches, as a plain pointer owned by the registry.
Form* WindowRegistry::find(std::string_view first_title) const {
    for (const std::shared_ptr<Form>& form : open_) {
        if (form->address() == first_title) {
            return form.get();
        }
    }
    return nullptr;
}

// Returns a copy, so callers can walk it while windows close or open.
std::vector<std::shared_ptr<Form>> WindowRegistry::windows() const {
    return open_;
}

void WindowRegistry::close_all() {
    // Closes from the back. Windows opened by Destroyed handlers are closed too, since the loop
    // runs until the list is empty.
    while (!open_.empty()) {
        std::shared_ptr<Form> form = open_.back();
        form->destroy();
        std::erase(open_, form);  // in case destroy() found it closed already
    }
}

void WindowRegistry::name_fault(const Form& form, std::string_view control,
                                std::string_view use) const {
    // Without a callback, faults are dropped; the same callback also turns on the name check in
    // open.
    if (strict_names_) {
        strict_names_(NameFault{form.address(), std::string(control), use});
    }
}

void WindowRegistry::closed(Form& form) {
    // keep holds the form past its erase, so it stays alive during the listener call; only a
    // listed form is reported.
    std::shared_ptr<Form> keep;
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->get() == &form) {
            keep = *it;
            open_.erase(it);
            break;
        }
    }
    if (keep && listener_) {
        listener_(form.address(), false);
    }
}

}  // namespace ui
