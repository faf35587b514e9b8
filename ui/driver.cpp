#include "ui/driver.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/gbk_text.h"
#include "platform/codepage.h"

namespace ui {
namespace {

using Json = nlohmann::ordered_json;

// Lines travel as UTF-8 while forms and services hold GBK, so every text that crosses between a
// line and a form passes through one of these two conversions.
std::string u8(std::string_view gbk) {
    return platform::gbk_to_utf8(gbk);
}
std::string gbk(std::string_view utf8) {
    return platform::utf8_to_gbk(utf8);
}

// An indent of -1 writes the whole object on one line, with no line breaks, as the sink expects.
// The replace handler puts a replacement character in place of invalid UTF-8 instead of throwing,
// so a text that does not convert cleanly still yields a line.
std::string write(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The mask keeps only the low 24 bits, so a c.rgb of 0x12345678 prints as "#345678". Eight bytes
// hold '#', six hex digits and the terminating zero.
std::string color_text(Color c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(c.rgb & 0xFFFFFF));
    return buffer;
}

// Every failure the driver reports has this shape: {"ui":"error","event":…,"reason":…}. For a
// driver event, the event member holds the kind of the line that failed.
Json error_line(std::string_view event, std::string_view reason) {
    Json j;
    j["ui"] = "error";
    j["event"] = std::string(event);
    j["reason"] = std::string(reason);
    return j;
}

// The number of characters of a GBK text.
int char_count(std::string_view text) {
    int n = 0;
    // The loop steps by whatever gbk::char_length gives at each offset, so it counts characters,
    // not bytes, and it ends once at reaches or passes the end of the text.
    for (std::size_t at = 0; at < text.size(); at += gbk::char_length(text, at)) {
        ++n;
    }
    return n;
}

// These are the only kinds whose text appears in a dump; for the other kinds, such as lists and
// scroll bars, the text member is left out.
bool has_text(ControlKind k) {
    return k == ControlKind::Button || k == ControlKind::PictureButton || k == ControlKind::Label ||
           k == ControlKind::Edit || k == ControlKind::CheckBox || k == ControlKind::ComboBox ||
           k == ControlKind::GroupBox || k == ControlKind::BalloonTip;
}

// Builds one control's entry for a dump. A timer or balloon tip has no visible, enabled, parent or
// rectangle members, because user input never reaches it. Members that depend on the kind come
// after those, and the colours come last, only when they are set.
Json control_state(const Form& form, const ControlState& c) {
    Json s;
    s["kind"] = std::string(kind_name(c.kind));
    if (has_text(c.kind)) {
        s["text"] = u8(c.text);
    }
    if (c.kind != ControlKind::Timer && c.kind != ControlKind::BalloonTip) {
        // What user input meets: hidden with a parent or a tab page, disabled with a parent.
        const ControlState* hider = form.hidden_by(c.name);
        s["visible"] = hider == nullptr;
        if (hider != nullptr) {
            s["hidden_by"] = u8(hider->name);
        }
        const ControlState* disabler = form.disabled_by(c.name);
        s["enabled"] = disabler == nullptr;
        if (disabler != nullptr) {
            s["disabled_by"] = u8(disabler->name);
        }
        if (!c.parent.empty()) {
            s["parent"] = u8(c.parent);
            const ControlState* parent = form.find(c.parent);
            // A page number means something only under a tab control; under a panel or group box,
            // only the parent's name is written.
            if (parent != nullptr && parent->kind == ControlKind::TabControl) {
                s["tab_page"] = c.parent_page;
            }
        }
        s["left"] = c.rect.left;
        s["top"] = c.rect.top;
        s["width"] = c.rect.width;
        s["height"] = c.rect.height;
    }
    switch (c.kind) {
        case ControlKind::CheckBox:
            s["checked"] = c.checked;
            break;
        case ControlKind::TabControl: {
            s["page"] = c.page;
            Json pages = Json::array();
            for (const std::string& page : c.pages) {
                pages.push_back(u8(page));
            }
            s["pages"] = std::move(pages);
            break;
        }
        case ControlKind::ListView: {
            Json rows = Json::array();
            Json checked = Json::array();
            for (std::size_t r = 0; r < c.rows.size(); ++r) {
                Json cells = Json::array();
                for (const std::string& cell : c.rows[r].cells) {
                    cells.push_back(u8(cell));
                }
                rows.push_back(std::move(cells));
                // A row whose state is 1 counts as checked. The list of checked rows is written
                // only when the list view shows check boxes, and its indices are zero-based row
                // positions.
                if (c.rows[r].state == 1) {
                    checked.push_back(r);
                }
            }
            s["rows"] = std::move(rows);
            s["current"] = c.current_row;
            s["selected"] = c.selected;
            if (c.check_boxes) {
                s["checked"] = std::move(checked);
            }
            break;
        }
        case ControlKind::ComboBox:
        case ControlKind::ListBox:
        case ControlKind::CheckListBox: {
            Json items = Json::array();
            for (const Item& item : c.items) {
                items.push_back(u8(item.text));
            }
            s["items"] = std::move(items);
            s["item"] = c.current_item;
            // Only a combo box also reports each item's data value and whether its list is dropped
            // down. List boxes and check list boxes report texts and the current item alone.
            if (c.kind == ControlKind::ComboBox) {
                Json values = Json::array();
                for (const Item& item : c.items) {
                    values.push_back(item.data);
                }
                s["values"] = std::move(values);
                s["dropped_down"] = c.dropped_down;
            }
            if (c.kind == ControlKind::CheckListBox) {
                Json checked = Json::array();
                for (std::size_t i = 0; i < c.item_checks.size(); ++i) {
                    if (c.item_checks[i]) {
                        checked.push_back(i);
                    }
                }
                s["checked"] = std::move(checked);
            }
            break;
        }
        case ControlKind::Timer:
            s["interval"] = c.interval_ms;
            break;
        case ControlKind::Edit:
            // form.caret gives a byte offset, and on_caret stores one too, but the dump reports
            // characters: the prefix up to the caret is counted with char_count. If the first two
            // characters each take two bytes, a caret at byte 4 reports 2. A negative caret counts
            // as 0.
            s["caret"] = char_count(std::string_view(c.text).substr(
                0, static_cast<std::size_t>(std::max(0, form.caret(c.name)))));
            break;
        case ControlKind::PictureBox:
        case ControlKind::PictureButton:
            if (!c.picture.empty()) {
                s["picture"] = u8(c.picture);
            }
            break;
        case ControlKind::VScrollBar:
        case ControlKind::ProgressBar:
            s["position"] = c.position;
            break;
        default:
            break;
    }
    // A colour appears only when one was set, so a missing color or bgcolor means the default
    // colour.
    if (c.text_color) {
        s["color"] = color_text(*c.text_color);
    }
    if (c.back_color) {
        s["bgcolor"] = color_text(*c.back_color);
    }
    return s;
}

// Only a JSON integer within ±2147483647 gives a value. A float such as 3.0, a string, or an
// out-of-range number all give nullopt, and so does the lowest int value, -2147483648.
std::optional<int> int_member(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    const auto v = it->get<long long>();
    if (v < -2147483647LL || v > 2147483647LL) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

std::optional<std::string> string_member(const Json& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

}  // namespace

// --- scripted services --------------------------------------------------------------------------

void ScriptedServices::queue_answers(std::vector<std::string> answers) {
    // Answers are appended behind any that are still queued, and next_answer takes them from the
    // front, so a script's answers are used in the order they were given.
    for (std::string& a : answers) {
        answers_.push_back(std::move(a));
    }
}

// The front answer is removed even when it does not fit, so a wrong answer is used up. It is
// reported as an error line, and the dialog counts as unanswered. A fit that ends in ':' matches
// as a prefix, so "text:" fits "text:abc", while any other fit must match the whole answer.
std::optional<std::string> ScriptedServices::next_answer(
    std::initializer_list<std::string_view> fits, std::string_view what) {
    if (answers_.empty()) {
        return std::nullopt;
    }
    std::string answer = std::move(answers_.front());
    answers_.pop_front();
    for (std::string_view fit : fits) {
        if (fit.ends_with(':') ? answer.starts_with(fit) : answer == fit) {
            return answer;
        }
    }
    sink_(write(
        error_line("answers", "answer \"" + answer + "\" does not fit " + std::string(what))));
    return std::nullopt;
}

MessageAnswer ScriptedServices::message_box(const MessageRequest& request) {
    const bool yesno = request.buttons == MessageButtons::YesNo;
    auto answer = yesno ? next_answer({"yes", "no", "cancel"}, "a Yes/No box")
                        : next_answer({"ok", "yes", "cancel", "no"}, "an OK box");
    // Unanswered boxes default to No for Yes/No and Ok otherwise. In a Yes/No box, both "no" and
    // "cancel" give No. In an OK box, every fitting answer gives Ok.
    MessageAnswer result = yesno ? MessageAnswer::No : MessageAnswer::Ok;
    if (answer && yesno) {
        result = *answer == "yes" ? MessageAnswer::Yes : MessageAnswer::No;
    }
    Json j;
    j["ui"] = "message";
    j["text"] = u8(request.text);
    j["buttons"] = yesno ? "yesno" : "ok";
    // Only Yes, No and Ok can result here, so these three words cover every answer that is
    // written.
    j["answer"] =
        result == MessageAnswer::Yes ? "yes" : (result == MessageAnswer::No ? "no" : "ok");
    if (!answer) {
        j["unanswered"] = true;
    }
    sink_(write(j));
    return result;
}

std::optional<std::string> ScriptedServices::input_box(const InputRequest& request) {
    auto answer = next_answer({"text:", "cancel"}, "an input box");
    std::optional<std::string> result;
    // The text after the five-character "text:" is converted to GBK. A "cancel", a wrong answer or
    // an empty queue gives no text, which the caller takes as a cancelled box.
    if (answer && answer->starts_with("text:")) {
        result = gbk(std::string_view(*answer).substr(5));
    }
    Json j;
    j["ui"] = "input";
    j["prompt"] = u8(request.prompt);
    j["title"] = u8(request.title);
    j["initial"] = u8(request.initial);
    j["answer"] = result ? Json(u8(*result)) : Json(nullptr);
    if (!answer) {
        j["unanswered"] = true;
    }
    sink_(write(j));
    return result;
}

// Buttons are numbered from 1. "yes" picks the last button, "no" or "ok" picks the first, and
// "cancel", a missing answer or a box with no buttons gives 0. With three buttons, "yes" gives 3.
int ScriptedServices::choice_box(const ChoiceRequest& request) {
    auto answer = next_answer({"yes", "no", "ok", "cancel"}, "a box with buttons");
    const int count = static_cast<int>(request.buttons.size());
    int result = 0;
    if (answer && count > 0) {
        if (*answer == "yes") {
            result = count;
        } else if (*answer == "no" || *answer == "ok") {
            result = 1;
        }
    }
    Json j;
    j["ui"] = "message";
    j["title"] = u8(request.title);
    j["text"] = u8(request.text);
    Json buttons = Json::array();
    for (const std::string& b : request.buttons) {
        buttons.push_back(u8(b));
    }
    j["buttons"] = std::move(buttons);
    if (!request.icon.empty()) {
        j["icon"] = u8(request.icon);
    }
    if (request.auto_close_ms > 0) {
        j["auto_close_ms"] = request.auto_close_ms;
    }
    j["answer"] = result;
    if (!answer) {
        j["unanswered"] = true;
    }
    sink_(write(j));
    return result;
}

PromptAnswer ScriptedServices::prompt_box(const PromptRequest& request) {
    auto answer = next_answer({"text:", "no", "cancel"}, "an input box");
    const int count = static_cast<int>(request.buttons.size());
    PromptAnswer result;
    result.text = request.initial;
    // The text starts as the initial text, so "no", "cancel" and no answer at all return the
    // initial text unchanged. Only "text:" replaces it and picks the last button; "no" picks
    // button 1.
    if (answer && count > 0) {
        if (answer->starts_with("text:")) {
            result.button = count;
            result.text = gbk(std::string_view(*answer).substr(5));
            if (request.max_length > 0) {
                // As the box's edit control takes no more characters than its limit.
                std::size_t at = 0;
                // This stops after max_length characters. With a max_length of 2, "abcd" keeps
                // "ab". The min below guards against a last step that runs past the end of the
                // text.
                for (int n = 0; n < request.max_length && at < result.text.size(); ++n) {
                    at += gbk::char_length(result.text, at);
                }
                result.text.resize(std::min(at, result.text.size()));
            }
        } else if (*answer == "no") {
            result.button = 1;
        }
    }
    Json j;
    j["ui"] = "input";
    j["title"] = u8(request.title);
    j["prompt"] = u8(request.prompt);
    Json buttons = Json::array();
    for (const std::string& b : request.buttons) {
        buttons.push_back(u8(b));
    }
    j["buttons"] = std::move(buttons);
    j["initial"] = u8(request.initial);
    if (request.max_length > 0) {
        j["max_length"] = request.max_length;
    }
    j["answer"] = Json{{"button", result.button}, {"text", u8(result.text)}};
    if (!answer) {
        j["unanswered"] = true;
    }
    sink_(write(j));
    return result;
}

std::string ScriptedServices::open_file(const OpenFileRequest& request) {
    auto answer = next_answer({"file:", "cancel"}, "an open-file dialog");
    std::string result;
    // An empty result stands for a cancelled dialog, whether the script said "cancel", gave a
    // wrong answer, or gave none.
    if (answer && answer->starts_with("file:")) {
        result = gbk(std::string_view(*answer).substr(5));
    }
    Json j;
    j["ui"] = "dialog";
    j["kind"] = "open_file";
    j["title"] = u8(request.title);
    j["filter"] = u8(request.filter);
    j["answer"] = u8(result);
    if (!answer) {
        j["unanswered"] = true;
    }
    sink_(write(j));
    return result;
}

int ScriptedServices::popup_menu(const std::vector<std::string>& items) {
    auto answer = next_answer({"menu:", "cancel"}, "a menu");
    int result = -1;
    bool answered = answer.has_value();
    if (answer && answer->starts_with("menu:")) {
        const std::string k = answer->substr(5);
        char* end = nullptr;
        // The whole rest of the answer must be a base-10 number. "menu:2x" and "menu:" fail the
        // end check and are reported, while "menu:-1" chooses nothing but still counts as
        // answered.
        const long v = std::strtol(k.c_str(), &end, 10);
        const bool number = !k.empty() && end != nullptr && *end == '\0';
        if (number && v == -1) {
            result = -1;
        } else if (number && v >= 0 && v < static_cast<long>(items.size()) &&
                   items[static_cast<std::size_t>(v)] != kMenuSeparator) {
            result = static_cast<int>(v);
        } else {
            sink_(write(error_line("answers", "menu item " + k + " cannot be chosen")));
            answered = false;
        }
    }
    Json j;
    j["ui"] = "menu";
    Json list = Json::array();
    for (const std::string& item : items) {
        list.push_back(u8(item));
    }
    j["items"] = std::move(list);
    j["answer"] = result;
    if (!answered) {
        j["unanswered"] = true;
    }
    sink_(write(j));
    return result;
}

// Tips, browser links and programs only write a line saying what was asked; nothing is shown,
// opened or run.
void ScriptedServices::balloon_tip(const std::string& text) {
    Json j;
    j["ui"] = "tip";
    j["text"] = u8(text);
    sink_(write(j));
}

void ScriptedServices::set_clipboard(const std::string& text) {
    // The text is kept in the clipboard_ member as well as written out in a line.
    clipboard_ = text;
    Json j;
    j["ui"] = "clipboard";
    j["text"] = u8(text);
    sink_(write(j));
}

void ScriptedServices::open_url(const std::string& url) {
    Json j;
    j["ui"] = "browser";
    j["url"] = u8(url);
    sink_(write(j));
}

void ScriptedServices::run_program(const std::string& path, const std::string& args) {
    Json j;
    j["ui"] = "run";
    j["path"] = u8(path);
    j["args"] = u8(args);
    sink_(write(j));
}

// --- event lines -----------------------------------------------------------------------------

struct DriverEvent::Line {
    Json json;
};

// Every failure goes out through the driver's sink as an error line that carries this line's event
// kind.
void DriverEvent::fail(std::string_view reason) const {
    driver_.write_line(write(error_line(kind_, reason)));
}

bool DriverEvent::has(const char* name) const {
    return line_.json.contains(name);
}

std::optional<std::string> DriverEvent::text(const char* name) const {
    return string_member(line_.json, name);
}

std::optional<int> DriverEvent::integer(const char* name) const {
    return int_member(line_.json, name);
}

// A missing member, a member that is not an integer and a member out of range all give the same
// "<name> missing" error line, and then nullopt.
std::optional<int> DriverEvent::need_integer(const char* name) const {
    auto v = int_member(line_.json, name);
    if (!v) {
        fail(std::string(name) + " missing");
    }
    return v;
}

// Returns an empty list when the member is absent, is not an array, or contains any entry that is
// not an integer, and also when the array is empty; callers treat an empty list as invalid.
// Entries below -1 or above the int range become -1, so [0, -5, 3] gives [0, -1, 3].
std::vector<int> DriverEvent::row_numbers(const char* name) const {
    auto it = line_.json.find(name);
    std::vector<int> rows;
    if (it == line_.json.end() || !it->is_array()) {
        return rows;
    }
    for (const Json& r : *it) {
        if (!r.is_number_integer()) {
            return {};
        }
        const long long v = r.get<long long>();
        rows.push_back(v < -1 || v > 2147483647LL ? -1 : static_cast<int>(v));
    }
    return rows;
}

DriverEvent::TextList DriverEvent::texts(const char* name) const {
    TextList list;
    auto it = line_.json.find(name);
    if (it == line_.json.end() || !it->is_array()) {
        return list;
    }
    // A single entry that is not a text clears the items gathered so far and marks the whole list
    // not_texts. No partial list is returned.
    for (const Json& item : *it) {
        if (!item.is_string()) {
            list.status = TextList::Status::not_texts;
            list.items.clear();
            return list;
        }
        list.items.push_back(item.get<std::string>());
    }
    list.status = TextList::Status::ok;
    return list;
}

// The title is read as UTF-8 and returned in GBK, because the registry finds windows by their GBK
// titles.
std::optional<std::string> DriverEvent::window_title() const {
    const auto window_u8 = text("window");
    if (!window_u8) {
        fail("window missing");
        return std::nullopt;
    }
    return gbk(*window_u8);
}

std::shared_ptr<Form> DriverEvent::open_window() const {
    const auto window = window_title();
    if (!window) {
        return nullptr;
    }
    Form* found = driver_.registry().find(*window);
    if (found == nullptr) {
        // Dereferencing the text is safe here, because window_title succeeded only when the member
        // was present.
        fail("window not open: " + *text("window"));
        return nullptr;
    }
    // Taking shared ownership keeps the form alive for the rest of the handler, even if the input
    // it sends closes the window.
    return found->shared_from_this();
}

std::optional<DriverEvent::Target> DriverEvent::target() {
    std::shared_ptr<Form> form = open_window();
    if (!form) {
        return std::nullopt;
    }
    const auto control_u8 = text("control");
    if (!control_u8) {
        fail("control missing");
        return std::nullopt;
    }
    std::string control = gbk(*control_u8);
    const ControlState* c = form->find(control);
    if (c == nullptr) {
        fail("unknown control: " + *control_u8);
        return std::nullopt;
    }
    // The control's UTF-8 name is kept so that report can name it in its error line.
    control_u8_ = *control_u8;
    return Target{std::move(form), std::move(control), *c};
}

void DriverEvent::report(InputResult result) const {
    // Every result other than Done becomes an error line, made of describe's wording followed by
    // the control's name.
    if (result != InputResult::Done) {
        fail(std::string(describe(result)) + ": " + control_u8_);
    }
}

namespace {

// --- the driver's own events, one handler each ---------------------------------------------------

std::vector<std::string> gbk_list(const std::vector<std::string>& utf8_texts) {
    std::vector<std::string> list;
    list.reserve(utf8_texts.size());
    for (const std::string& text : utf8_texts) {
        list.push_back(gbk(text));
    }
    return list;
}

void on_answers(DriverEvent& e) {
    auto list = e.texts("queue");
    if (list.status == DriverEvent::TextList::Status::missing) {
        e.fail("queue missing");
        return;
    }
    if (list.status == DriverEvent::TextList::Status::not_texts) {
        e.fail("answers are texts");
        return;
    }
    // Only a list in which every entry is a text is queued. A missing or bad list queues nothing.
    e.driver().services().queue_answers(std::move(list.items));
}

void on_idle(DriverEvent& e) {
    const auto& idle = e.driver().hooks().idle;
    // With no idle hook, an idle line does nothing. A hook that returns false is reported as a
    // timeout.
    if (idle && !idle()) {
        e.fail("timed out");
    }
}

void on_dump(DriverEvent& e) {
    if (const auto window = e.window_title()) {
        e.driver().write_line(e.driver().dump(*window));
    }
}

void on_screenshot(DriverEvent& e) {
    // A missing window member is reported even when no screenshot hook is set. Without a hook, the
    // line is answered with skipped, and neither the window nor the file is checked.
    if (!e.window_title()) {
        return;
    }
    const auto& screenshot = e.driver().hooks().screenshot;
    if (!screenshot) {
        Json j;
        j["ui"] = "screenshot";
        j["skipped"] = true;
        e.driver().write_line(write(j));
        return;
    }
    const std::shared_ptr<Form> form = e.open_window();
    if (!form) {
        return;
    }
    const auto file = e.text("file");
    if (!file) {
        e.fail("file missing");
        return;
    }
    // An empty reason means the picture was written. Any other text is reported, and it is
    // reported as it stands.
    const std::string reason = screenshot(*form, *file);
    if (!reason.empty()) {
        e.fail(reason);
        return;
    }
    Json j;
    j["ui"] = "screenshot";
    j["window"] = *e.text("window");
    j["file"] = *file;
    e.driver().write_line(write(j));
}

void on_close(DriverEvent& e) {
    if (const std::shared_ptr<Form> form = e.open_window()) {
        form->user_close();
    }
}

void on_drop(DriverEvent& e) {
    const std::shared_ptr<Form> form = e.open_window();
    if (!form) {
        return;
    }
    const auto files = e.texts("files");
    if (files.status == DriverEvent::TextList::Status::missing) {
        e.fail("files missing");
    } else if (files.status == DriverEvent::TextList::Status::not_texts) {
        e.fail("files must be texts");
    } else if (form->user_drop_files(gbk_list(files.items)) != InputResult::Done) {
        e.fail("the window takes no files: " + *e.text("window"));
    }
}

void on_click(DriverEvent& e) {
    if (auto t = e.target()) {
        e.report(t->form->user_click(t->control));
    }
}

void on_type(DriverEvent& e) {
    auto t = e.target();
    if (!t) {
        return;
    }
    if (const auto text = e.text("text")) {
        e.report(t->form->user_type(t->control, gbk(*text)));
    } else {
        e.fail("text missing");
    }
}

void on_enter(DriverEvent& e) {
    if (auto t = e.target()) {
        e.report(t->form->user_focus(t->control));
    }
}

void on_leave(DriverEvent& e) {
    if (auto t = e.target()) {
        e.report(t->form->user_leave(t->control));
    }
}

// select: rows of a list view, an item of a combo box or list box, or the first row or item
// with a text.
void on_select(DriverEvent& e) {
    auto t = e.target();
    if (!t) {
        return;
    }
    const ControlState& c = t->state;
    Form& form = *t->form;
    const std::string& control = t->control;
    // Rows take precedence over item, and item over text. A text is looked up in the first cell of
    // a list view's rows, or among the item texts of the other kinds, and the first match wins.
    if (e.has("rows")) {
        const std::vector<int> list = e.row_numbers("rows");
        // An empty list here also covers a member that is not an array, or one with any entry that
        // is not an integer, because row_numbers returns an empty list in every one of these
        // cases.
        if (list.empty()) {
            e.fail("rows must be a list of row numbers");
        } else if (c.kind != ControlKind::ListView) {
            e.report(InputResult::WrongKind);
        } else {
            e.report(form.user_select_rows(control, list));
        }
    } else if (auto item = e.integer("item")) {
        e.report(form.user_choose_item(control, *item));
    } else if (auto text = e.text("text")) {
        const std::string wanted = gbk(*text);
        int index = -1;
        if (c.kind == ControlKind::ListView) {
            for (std::size_t r = 0; r < c.rows.size() && index < 0; ++r) {
                if (c.rows[r].cell(0) == wanted) {
                    index = static_cast<int>(r);
                }
            }
        } else {
            for (std::size_t i = 0; i < c.items.size() && index < 0; ++i) {
                if (c.items[i].text == wanted) {
                    index = static_cast<int>(i);
                }
            }
        }
        if (index < 0) {
            e.fail("no row or item with the text " + *text);
        } else if (c.kind == ControlKind::ListView) {
            e.report(form.user_select_rows(control, {index}));
        } else {
            e.report(form.user_choose_item(control, index));
        }
    } else {
        e.fail("rows, item or text missing");
    }
}

void on_key(DriverEvent& e) {
    auto t = e.target();
    if (!t) {
        return;
    }
    const ControlState& c = t->state;
    const auto key = e.text("key");
    if (!key) {
        e.fail("key missing");
    } else if (c.kind != ControlKind::ListView) {
        e.report(InputResult::WrongKind);
    } else if (*key == "enter") {
        e.report(t->form->user_press_enter(t->control));
    } else if (*key == "up" || *key == "down" || *key == "home" || *key == "end") {
        // As the list moves its focus: one row on, or to either end; the row reached becomes
        // the only selected row. From no current row every key reaches the first row.
        const int count = static_cast<int>(c.rows.size());
        const int current = c.current_row;
        int row = 0;
        if (*key == "end") {
            row = count - 1;
        } else if (current >= 0 && *key == "down") {
            row = std::min(current + 1, count - 1);
        } else if (current >= 0 && *key == "up") {
            row = std::max(current - 1, 0);
        }
        // A list with no rows takes the key silently, with no error line.
        if (count > 0) {
            e.report(t->form->user_move_rows(t->control, {row}));
        }
    } else {
        e.fail("unknown key: " + *key);
    }
}

void on_check(DriverEvent& e) {
    if (auto t = e.target()) {
        if (auto item = e.need_integer("item")) {
            e.report(t->form->user_check_item(t->control, *item));
        }
    }
}

// double_click and right_click: a list view names the row.
std::optional<int> clicked_row(DriverEvent& e, const ControlState& c) {
    // Only a list view needs a row. Every other kind gets -1, so the click is not refused for
    // lacking one.
    return c.kind == ControlKind::ListView ? e.need_integer("row") : std::optional<int>(-1);
}

void on_double_click(DriverEvent& e) {
    if (auto t = e.target()) {
        if (auto row = clicked_row(e, t->state)) {
            e.report(t->form->user_double_click(t->control, *row));
        }
    }
}

void on_right_click(DriverEvent& e) {
    if (auto t = e.target()) {
        if (auto row = clicked_row(e, t->state)) {
            e.report(t->form->user_right_click(t->control, *row));
        }
    }
}

void on_header_click(DriverEvent& e) {
    if (auto t = e.target()) {
        if (auto column = e.need_integer("column")) {
            e.report(t->form->user_header_click(t->control, *column));
        }
    }
}

void on_tab(DriverEvent& e) {
    if (auto t = e.target()) {
        if (auto page = e.need_integer("page")) {
            e.report(t->form->user_pick_page(t->control, *page));
        }
    }
}

void on_scroll(DriverEvent& e) {
    if (auto t = e.target()) {
        if (auto position = e.need_integer("position")) {
            e.report(t->form->user_scroll(t->control, *position));
        }
    }
}

void on_caret(DriverEvent& e) {
    auto t = e.target();
    if (!t) {
        return;
    }
    const auto position = e.need_integer("position");
    if (!position) {
        return;
    }
    const ControlState& c = t->state;
    if (c.kind != ControlKind::Edit) {
        e.report(InputResult::WrongKind);
    } else if (*position < 0 || *position > char_count(c.text)) {
        e.report(InputResult::OutOfRange);
    } else {
        std::size_t at = 0;
        for (int n = 0; n < *position; ++n) {
            at += gbk::char_length(c.text, at);
        }
        t->form->set_caret(t->control, static_cast<int>(at));
    }
}

void on_tick(DriverEvent& e) {
    auto t = e.target();
    if (!t) {
        return;
    }
    // Without a count member, the timer ticks once. A count of 0 is accepted and ticks nothing. A
    // negative count, a count that is not an integer and a count out of range are all refused.
    int count = 1;
    if (e.has("count")) {
        const auto n = e.integer("count");
        if (!n || *n < 0) {
            e.fail("count must be a whole number");
            return;
        }
        count = *n;
    }
    if (t->state.kind != ControlKind::Timer) {
        e.report(InputResult::WrongKind);
        return;
    }
    Form& form = *t->form;
    // The interval is read again before every tick, and the form is checked to be still open, so a
    // tick handler that stops the timer or closes the window ends the loop early.
    for (int i = 0; i < count && form.is_open() && form.control(t->control).interval_ms > 0; ++i) {
        form.timer_tick(t->control);
    }
}

// The driver's events by the "ui" member of their lines.
constexpr std::pair<std::string_view, void (*)(DriverEvent&)> kEvents[] = {
    {"answers", on_answers},
    {"idle", on_idle},
    {"dump", on_dump},
    {"screenshot", on_screenshot},
    {"close", on_close},
    {"drop", on_drop},
    {"click", on_click},
    {"type", on_type},
    {"enter", on_enter},
    {"leave", on_leave},
    {"select", on_select},
    {"key", on_key},
    {"check", on_check},
    {"double_click", on_double_click},
    {"right_click", on_right_click},
    {"header_click", on_header_click},
    {"tab", on_tab},
    {"scroll", on_scroll},
    {"caret", on_caret},
    {"tick", on_tick},
};

}  // namespace

// --- driver -----------------------------------------------------------------------------------

WindowDriver::WindowDriver(WindowRegistry& registry, LineSink sink, DriverHooks hooks)
    : registry_(registry),
      sink_(std::move(sink)),
      hooks_(std::move(hooks)),
      services_([this](const std::string& line) { sink_(line); }),
      previous_services_(&registry.services()) {
    // The built-in events are registered first, so a later call to on() with the same kind
    // replaces the built-in handler.
    for (const auto& [kind, handler] : kEvents) {
        handlers_.emplace(std::string(kind), handler);
    }
    // The registry's previous services were saved in previous_services_ before this point, so the
    // destructor can put them back. From here until then, every dialog the forms raise is answered
    // from the script.
    registry_.set_services(services_);
    // Every window the registry opens or closes is written as a line, with the window's title in
    // UTF-8.
    registry_.set_window_listener([this](const std::string& title, bool opened) {
        Json j;
        j["ui"] = "window";
        j["title"] = u8(title);
        j["event"] = opened ? "opened" : "closed";
        sink_(write(j));
    });
    if (hooks_.strict_names) {
        // With strict names, every use of a control name that the window lacks becomes an error
        // line naming the window, the control and the use.
        registry_.set_strict_names([this](const NameFault& fault) {
            sink_(write(error_line("control name", u8(fault.window) + " has no control " +
                                                       u8(fault.control) + " (" +
                                                       std::string(fault.use) + ")")));
        });
    }
}

// Undoes the constructor's settings, leaving the registry with no listener and its previous
// services. The registry, and the services that were previous, must both still exist when this
// runs.
WindowDriver::~WindowDriver() {
    if (hooks_.strict_names) {
        registry_.set_strict_names(nullptr);
    }
    registry_.set_window_listener(nullptr);
    registry_.set_services(*previous_services_);
}

// A window that is not open gives only window and open:false. Otherwise every control is listed
// under its UTF-8 name. If two controls share a name, the later one's entry replaces the earlier
// one's.
std::string WindowDriver::dump(std::string_view first_title_gbk) const {
    Json j;
    j["ui"] = "dump";
    j["window"] = u8(first_title_gbk);
    const Form* form = registry_.find(first_title_gbk);
    if (form == nullptr) {
        j["open"] = false;
        return write(j);
    }
    j["title"] = u8(form->title());
    j["open"] = true;
    j["visible"] = form->window_visible();
    if (form->accepts_files()) {
        j["accepts_files"] = true;
    }
    Json controls = Json::object();
    for (const ControlState& c : form->controls()) {
        controls[u8(c.name)] = control_state(*form, c);
    }
    j["controls"] = std::move(controls);
    return write(j);
}

void WindowDriver::on(std::string kind, EventHandler handler) {
    // A kind that is already registered is replaced, whether it is built in or was added earlier.
    handlers_[std::move(kind)] = std::move(handler);
}

bool WindowDriver::handle_line(std::string_view utf8_line) {
    // Parsing with exceptions off gives a discarded value for bad JSON instead of throwing.
    DriverEvent::Line line{Json::parse(utf8_line.begin(), utf8_line.end(), nullptr, false)};
    // False is returned only when the line is not a JSON object with a ui member. Every other line
    // returns true, even when it ends in an error line.
    if (line.json.is_discarded() || !line.json.is_object() || !line.json.contains("ui")) {
        return false;
    }
    const Json& ui = line.json["ui"];
    // A ui member that is not a string becomes the empty kind, which is reported as an unknown
    // event unless a handler was registered for "".
    DriverEvent event(*this, line, ui.is_string() ? ui.get<std::string>() : "");
    const auto handler = handlers_.find(event.kind());
    if (handler == handlers_.end()) {
        event.fail("unknown event");
        return true;
    }
    handler->second(event);
    return true;
}

}  // namespace ui
