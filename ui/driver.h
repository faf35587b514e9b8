// The window driver: applies window-driver events (JSON lines, UTF-8) to the open windows of a
// WindowRegistry and writes what the windows show as JSON lines (UTF-8) through a sink, in the
// order things happen. Texts inside the model are GBK; the driver converts at its edge.
//
// Events ({"ui":E,...}; rows, items, pages and columns from 0):
//   dump {window}                       the window's state, or "open":false; each control's
//                                       "visible" and "enabled" are what user input meets (a
//                                       hidden or disabled parent, a tab page not shown count),
//                                       "hidden_by" / "disabled_by" name the control that hides
//                                       or disables it, "parent" the panel, group box or tab
//                                       control it sits in and "tab_page" its page there
//   click {window,control}              button, picture button, check box (flips first), label
//   type {window,control,text}          replaces an edit box's text; content-changed once
//   enter / leave {window,control}      focus enters / leaves
//   select {window,control,rows:[...]}  list view: first row current, all selected, row-clicked
//   key {window,control,key}            list view: "up", "down", "home", "end" move the current
//                                       row (the only one selected; current-row-changed, no
//                                       row-clicked); "enter": row-clicked and double-clicked on it
//   select {window,control,item}        combo box, list box: item chosen
//   select {window,control,text}        the first row (cell 0) or item with that text
//   check {window,control,item}         check-list box item flips
//   double_click / right_click {window,control,row}
//   header_click {window,control,column}
//   tab {window,control,page}           the user picks a page
//   scroll {window,control,position}
//   tick {window,control,count=1}       the timer fires count times while it runs
//   close {window}                      the close box (the close query runs)
//   answers {queue:[...]}               answers for the next modal things: "yes" "no" "ok"
//                                       "cancel" "file:PATH" "text:T" "menu:K"
//   caret {window,control,position}     puts an edit box's caret before character `position`
//   drop {window,files:[...]}           files dropped on a window that takes them
//   idle {}                             the idle hook (waits for workers and marshalled calls)
//   screenshot {window,file}            the screenshot hook; without one {"ui":"screenshot",
//                                       "skipped":true}
// Each kind is a handler in the driver's table; a program registers its own kinds (or replaces
// one of these) with WindowDriver::on.
// Output lines: message, input, dialog, menu, tip, clipboard, browser, run (from
// ScriptedServices), window opened/closed (from the registry's listener, set by the driver),
// dump, and {"ui":"error","event":E,"reason":R} for a window not open, an unknown control, a row
// (item, page, column, position) out of range, or an event the control does not take, and with
// DriverHooks::strict_names for a control name that the program's own code got wrong; the
// script goes on after an error.
// A modal thing with no answer queued gets its cancel value (an OK box: "ok", Yes/No: "no",
// input: null, file: "", menu: -1) and its line carries "unanswered":true. An answer that does
// not fit the modal thing is used up, reported as an error line, and the thing goes unanswered.
// Everything runs on the window thread: a host that reads the script elsewhere hands each line
// over with WindowThread::call.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form.h"
#include "ui/services.h"

namespace ui {

// One output line (UTF-8 JSON, no line break).
using LineSink = std::function<void(const std::string& line)>;

// Services for scripted runs: every call is written as a line; modal things take the queued
// answers. The clipboard keeps the last text set.
class ScriptedServices : public Services {
  public:
    explicit ScriptedServices(LineSink sink) : sink_(std::move(sink)) {}

    void queue_answers(std::vector<std::string> answers);  // appended, UTF-8 as in the script
    void drop_answers() { answers_.clear(); }
    std::size_t queued_answers() const { return answers_.size(); }
    void set_mouse_position(Point point) { mouse_ = point; }

    MessageAnswer message_box(const MessageRequest& request) override;
    std::optional<std::string> input_box(const InputRequest& request) override;
    // "yes": the last button (the box's action), "no" and "ok": the first, "cancel": closed.
    int choice_box(const ChoiceRequest& request) override;
    // "text:T": the last button with T (cut to the box's maximum length), "no": the first
    // button, "cancel": closed.
    PromptAnswer prompt_box(const PromptRequest& request) override;
    std::string open_file(const OpenFileRequest& request) override;
    int popup_menu(const std::vector<std::string>& items) override;
    void balloon_tip(const std::string& text) override;
    void set_clipboard(const std::string& text) override;
    std::string clipboard() override { return clipboard_; }
    void open_url(const std::string& url) override;
    void run_program(const std::string& path, const std::string& args) override;
    Point mouse_position() override { return mouse_; }

  private:
    // The next answer when it starts with one of `fits` (the prefix is kept); nullopt when the
    // queue is empty or the answer does not fit (then an error line is written).
    std::optional<std::string> next_answer(std::initializer_list<std::string_view> fits,
                                           std::string_view what);

    LineSink sink_;
    std::deque<std::string> answers_;
    std::string clipboard_;
    Point mouse_{};
};

struct DriverHooks {
    // Waits for the window layer's workers and marshalled calls; false on time-out.
    std::function<bool()> idle;
    // Writes a picture of the window to `path` (UTF-8); "" on success, else the reason.
    std::function<std::string(Form& form, const std::string& path)> screenshot;
    // Strict control names (WindowRegistry::set_strict_names) while the driver lives: each name
    // that code gives a window and that the window does not have is written as an error line
    // {"ui":"error","event":"control name","reason":"<window> has no control <name> (<use>)"}.
    bool strict_names = false;
};

class WindowDriver;

// One event line as its handler reads it. Members are read as the script wrote them (UTF-8)
// unless a name says GBK; each reader that finds a member missing or malformed writes the error
// line ({"ui":"error","event":KIND,"reason":...}) and returns nothing, so that a handler stops at
// the first empty answer.
class DriverEvent {
  public:
    const std::string& kind() const { return kind_; }
    WindowDriver& driver() const { return driver_; }

    // Writes {"ui":"error","event":KIND,"reason":REASON}.
    void fail(std::string_view reason) const;

    // Readers that write no error line: a member that is absent or of another type is nullopt.
    bool has(const char* name) const;
    std::optional<std::string> text(const char* name) const;
    std::optional<int> integer(const char* name) const;  // a whole number in the int range
    // A member that must be a whole number: "NAME missing" otherwise.
    std::optional<int> need_integer(const char* name) const;

    // A member that is a non-empty list of row numbers (a number beyond the int range reads as
    // -1); empty for anything else.
    std::vector<int> row_numbers(const char* name) const;
    // A member that is a list of texts.
    struct TextList {
        enum class Status { ok, missing, not_texts };  // not a list / an item that is no text
        Status status = Status::missing;
        std::vector<std::string> items;
    };
    TextList texts(const char* name) const;

    // The "window" member as GBK: "window missing" otherwise.
    std::optional<std::string> window_title() const;
    // The open window the event names: "window missing" or "window not open: W" otherwise.
    std::shared_ptr<Form> open_window() const;
    // The control the event names in its open window: also "control missing" or
    // "unknown control: C". Once found, report() names it.
    struct Target {
        std::shared_ptr<Form> form;
        std::string control;  // GBK
        const ControlState& state;
    };
    std::optional<Target> target();
    // Nothing for Done; otherwise the result's description and the control's name.
    void report(InputResult result) const;

  private:
    friend class WindowDriver;
    struct Line;  // the parsed JSON object
    DriverEvent(WindowDriver& driver, const Line& line, std::string kind)
        : driver_(driver), line_(line), kind_(std::move(kind)) {}

    WindowDriver& driver_;
    const Line& line_;
    std::string kind_;
    std::string control_u8_;  // the control target() found, as the script wrote it
};

// The handler of one kind of event line.
using EventHandler = std::function<void(DriverEvent& event)>;

class WindowDriver {
  public:
    // Sets the registry's window listener (opened / closed lines) and its services to the
    // driver's ScriptedServices; both outlive nothing: the driver must outlive its use.
    WindowDriver(WindowRegistry& registry, LineSink sink, DriverHooks hooks = {});
    ~WindowDriver();
    WindowDriver(const WindowDriver&) = delete;
    WindowDriver& operator=(const WindowDriver&) = delete;

    // Applies one line: the handler registered for its "ui" member runs, or the error line
    // "unknown event" is written. False when the line is no window-driver event (not a JSON
    // object with a "ui" member), so that a host can treat it otherwise; nothing is written then.
    bool handle_line(std::string_view utf8_line);
    // Registers the handler of a kind of line: a program adds its own kinds, or replaces one of
    // the driver's (the events listed above).
    void on(std::string kind, EventHandler handler);
    // The end of a script: unused answers are dropped.
    void finish() { services_.drop_answers(); }

    ScriptedServices& services() { return services_; }
    WindowRegistry& registry() { return registry_; }
    const DriverHooks& hooks() const { return hooks_; }
    // Writes one output line.
    void write_line(const std::string& line) { sink_(line); }
    // The dump line of a window (GBK texts converted), as `dump` writes it.
    std::string dump(std::string_view first_title_gbk) const;

  private:
    WindowRegistry& registry_;
    LineSink sink_;
    DriverHooks hooks_;
    ScriptedServices services_;
    Services* previous_services_;
    std::map<std::string, EventHandler, std::less<>> handlers_;
};

}  // namespace ui
