#include "ui/driver.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/gbk_text.h"
#include "platform/codepage.h"

namespace ui {
namespace {

using Json = nlohmann::ordered_json;

std::string u8(std::string_view gbk) {
    return platform::gbk_to_utf8(gbk);
}
std::string gbk(std::string_view utf8) {
    return platform::utf8_to_gbk(utf8);
}

std::string write(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string color_text(Color c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%06X", static_cast<unsigned>(c.rgb & 0xFFFFFF));
    return buffer;
}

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
    for (std::size_t at = 0; at < text.size(); at += gbk::char_length(text, at)) {
        ++n;
    }
    return n;
}

bool has_text(ControlKind k) {
    return k == ControlKind::Button || k == ControlKind::PictureButton || k == ControlKind::Label ||
           k == ControlKind::Edit || k == ControlKind::CheckBox || k == ControlKind::ComboBox ||
           k == ControlKind::GroupBox || k == ControlKind::BalloonTip;
}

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
    if (c.text_color) {
        s["color"] = color_text(*c.text_color);
    }
    if (c.back_color) {
        s["bgcolor"] = color_text(*c.back_color);
    }
    return s;
}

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
    for (std::string& a : answers) {
        answers_.push_back(std::move(a));
    }
}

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
    MessageAnswer result = yesno ? MessageAnswer::No : MessageAnswer::Ok;
    if (answer && yesno) {
        result = *answer == "yes" ? MessageAnswer::Yes : MessageAnswer::No;
    }
    Json j;
    j["ui"] = "message";
    j["text"] = u8(request.text);
    j["buttons"] = yesno ? "yesno" : "ok";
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
    if (answer && count > 0) {
        if (answer->starts_with("text:")) {
            result.button = count;
            result.text = gbk(std::string_view(*answer).substr(5));
            if (request.max_length > 0) {
                // As the box's edit control takes no more characters than its limit.
                std::size_t at = 0;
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

void ScriptedServices::balloon_tip(const std::string& text) {
    Json j;
    j["ui"] = "tip";
    j["text"] = u8(text);
    sink_(write(j));
}

void ScriptedServices::set_clipboard(const std::string& text) {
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

// --- driver -----------------------------------------------------------------------------------

WindowDriver::WindowDriver(WindowRegistry& registry, LineSink sink, DriverHooks hooks)
    : registry_(registry),
      sink_(std::move(sink)),
      hooks_(std::move(hooks)),
      services_([this](const std::string& line) { sink_(line); }),
      previous_services_(&registry.services()) {
    registry_.set_services(services_);
    registry_.set_window_listener([this](const std::string& title, bool opened) {
        Json j;
        j["ui"] = "window";
        j["title"] = u8(title);
        j["event"] = opened ? "opened" : "closed";
        sink_(write(j));
    });
    if (hooks_.strict_names) {
        registry_.set_strict_names([this](const NameFault& fault) {
            sink_(write(error_line("control name", u8(fault.window) + " has no control " +
                                                       u8(fault.control) + " (" +
                                                       std::string(fault.use) + ")")));
        });
    }
}

WindowDriver::~WindowDriver() {
    if (hooks_.strict_names) {
        registry_.set_strict_names(nullptr);
    }
    registry_.set_window_listener(nullptr);
    registry_.set_services(*previous_services_);
}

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

bool WindowDriver::handle_line(std::string_view utf8_line) {
    Json event = Json::parse(utf8_line.begin(), utf8_line.end(), nullptr, false);
    if (event.is_discarded() || !event.is_object() || !event.contains("ui")) {
        return false;
    }
    const std::string kind = event["ui"].is_string() ? event["ui"].get<std::string>() : "";
    auto fail = [&](std::string_view reason) { sink_(write(error_line(kind, reason))); };

    if (kind == "answers") {
        auto it = event.find("queue");
        if (it == event.end() || !it->is_array()) {
            fail("queue missing");
            return true;
        }
        std::vector<std::string> answers;
        for (const Json& a : *it) {
            if (!a.is_string()) {
                fail("answers are texts");
                return true;
            }
            answers.push_back(a.get<std::string>());
        }
        services_.queue_answers(std::move(answers));
        return true;
    }
    if (kind == "idle") {
        if (hooks_.idle && !hooks_.idle()) {
            fail("timed out");
        }
        return true;
    }
    const auto window_u8 = string_member(event, "window");
    if (!window_u8) {
        fail("window missing");
        return true;
    }
    const std::string window = gbk(*window_u8);
    if (kind == "dump") {
        sink_(dump(window));
        return true;
    }
    if (kind == "screenshot") {
        if (!hooks_.screenshot) {
            Json j;
            j["ui"] = "screenshot";
            j["skipped"] = true;
            sink_(write(j));
            return true;
        }
    }
    Form* found = registry_.find(window);
    if (found == nullptr) {
        fail("window not open: " + *window_u8);
        return true;
    }
    std::shared_ptr<Form> form = found->shared_from_this();
    if (kind == "screenshot") {
        const auto file = string_member(event, "file");
        if (!file) {
            fail("file missing");
            return true;
        }
        const std::string reason = hooks_.screenshot(*form, *file);
        if (!reason.empty()) {
            fail(reason);
            return true;
        }
        Json j;
        j["ui"] = "screenshot";
        j["window"] = *window_u8;
        j["file"] = *file;
        sink_(write(j));
        return true;
    }
    if (kind == "close") {
        form->user_close();
        return true;
    }
    if (kind == "drop") {
        auto it = event.find("files");
        if (it == event.end() || !it->is_array()) {
            fail("files missing");
            return true;
        }
        std::vector<std::string> files;
        for (const Json& f : *it) {
            if (!f.is_string()) {
                fail("files must be texts");
                return true;
            }
            files.push_back(gbk(f.get<std::string>()));
        }
        if (form->user_drop_files(std::move(files)) != InputResult::Done) {
            fail("the window takes no files: " + *window_u8);
        }
        return true;
    }

    const auto control_u8 = string_member(event, "control");
    if (!control_u8) {
        fail("control missing");
        return true;
    }
    const std::string control = gbk(*control_u8);
    const ControlState* c = form->find(control);
    if (c == nullptr) {
        fail("unknown control: " + *control_u8);
        return true;
    }
    auto report = [&](InputResult r) {
        if (r != InputResult::Done) {
            fail(std::string(describe(r)) + ": " + *control_u8);
        }
    };
    auto need_int = [&](const char* name) {
        auto v = int_member(event, name);
        if (!v) {
            fail(std::string(name) + " missing");
        }
        return v;
    };

    if (kind == "click") {
        report(form->user_click(control));
    } else if (kind == "type") {
        const auto text = string_member(event, "text");
        if (!text) {
            fail("text missing");
        } else {
            report(form->user_type(control, gbk(*text)));
        }
    } else if (kind == "enter") {
        report(form->user_focus(control));
    } else if (kind == "leave") {
        report(form->user_leave(control));
    } else if (kind == "select") {
        if (auto rows = event.find("rows"); rows != event.end()) {
            std::vector<int> list;
            bool ok = rows->is_array() && !rows->empty();
            for (const Json& r : ok ? *rows : Json::array()) {
                if (!r.is_number_integer()) {
                    ok = false;
                    break;
                }
                const long long v = r.get<long long>();
                list.push_back(v < -1 || v > 2147483647LL ? -1 : static_cast<int>(v));
            }
            if (!ok) {
                fail("rows must be a list of row numbers");
            } else if (c->kind != ControlKind::ListView) {
                report(InputResult::WrongKind);
            } else {
                report(form->user_select_rows(control, list));
            }
        } else if (auto item = int_member(event, "item")) {
            report(form->user_choose_item(control, *item));
        } else if (auto text = string_member(event, "text")) {
            const std::string wanted = gbk(*text);
            int index = -1;
            if (c->kind == ControlKind::ListView) {
                for (std::size_t r = 0; r < c->rows.size() && index < 0; ++r) {
                    if (c->rows[r].cell(0) == wanted) {
                        index = static_cast<int>(r);
                    }
                }
            } else {
                for (std::size_t i = 0; i < c->items.size() && index < 0; ++i) {
                    if (c->items[i].text == wanted) {
                        index = static_cast<int>(i);
                    }
                }
            }
            if (index < 0) {
                fail("no row or item with the text " + *text);
            } else if (c->kind == ControlKind::ListView) {
                report(form->user_select_rows(control, {index}));
            } else {
                report(form->user_choose_item(control, index));
            }
        } else {
            fail("rows, item or text missing");
        }
    } else if (kind == "key") {
        const auto key = string_member(event, "key");
        if (!key) {
            fail("key missing");
        } else if (c->kind != ControlKind::ListView) {
            report(InputResult::WrongKind);
        } else if (*key == "enter") {
            report(form->user_press_enter(control));
        } else if (*key == "up" || *key == "down" || *key == "home" || *key == "end") {
            // As the list moves its focus: one row on, or to either end; the row reached becomes
            // the only selected row. From no current row every key reaches the first row.
            const int count = static_cast<int>(c->rows.size());
            const int current = c->current_row;
            int row = 0;
            if (*key == "end") {
                row = count - 1;
            } else if (current >= 0 && *key == "down") {
                row = std::min(current + 1, count - 1);
            } else if (current >= 0 && *key == "up") {
                row = std::max(current - 1, 0);
            }
            if (count > 0) {
                report(form->user_move_rows(control, {row}));
            }
        } else {
            fail("unknown key: " + *key);
        }
    } else if (kind == "check") {
        if (auto item = need_int("item")) {
            report(form->user_check_item(control, *item));
        }
    } else if (kind == "double_click" || kind == "right_click") {
        int row = -1;
        if (c->kind == ControlKind::ListView) {
            auto r = need_int("row");
            if (!r) {
                return true;
            }
            row = *r;
        }
        report(kind == "double_click" ? form->user_double_click(control, row)
                                      : form->user_right_click(control, row));
    } else if (kind == "header_click") {
        if (auto column = need_int("column")) {
            report(form->user_header_click(control, *column));
        }
    } else if (kind == "tab") {
        if (auto page = need_int("page")) {
            report(form->user_pick_page(control, *page));
        }
    } else if (kind == "scroll") {
        if (auto position = need_int("position")) {
            report(form->user_scroll(control, *position));
        }
    } else if (kind == "caret") {
        if (auto position = need_int("position")) {
            if (c->kind != ControlKind::Edit) {
                report(InputResult::WrongKind);
            } else if (*position < 0 || *position > char_count(c->text)) {
                report(InputResult::OutOfRange);
            } else {
                std::size_t at = 0;
                for (int n = 0; n < *position; ++n) {
                    at += gbk::char_length(c->text, at);
                }
                form->set_caret(control, static_cast<int>(at));
            }
        }
    } else if (kind == "tick") {
        int count = 1;
        if (event.contains("count")) {
            auto n = int_member(event, "count");
            if (!n || *n < 0) {
                fail("count must be a whole number");
                return true;
            }
            count = *n;
        }
        if (c->kind != ControlKind::Timer) {
            report(InputResult::WrongKind);
            return true;
        }
        for (int i = 0; i < count && form->is_open() && form->control(control).interval_ms > 0;
             ++i) {
            form->timer_tick(control);
        }
    } else {
        fail("unknown event");
    }
    return true;
}

}  // namespace ui
