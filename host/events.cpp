/*
 * Turns one line of a JSON event script into an Event. Blank lines and lines starting with '#'
 * give a default Event. Otherwise the first recognised key, checked in a fixed order, picks the
 * kind. Plug-in calls get an export name, and their text arguments are converted from the script's
 * UTF-8 to GBK. They also get a UTF-8 transcript line, built by converting those texts back. On
 * failure the function returns false with a message in error, and the Event may be partly filled.
 */
#include "host/events.h"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "host/plugin_host.h"
#include "platform/codepage.h"

namespace morvex {
namespace {

using nlohmann::json;

// A text field of an object (UTF-8 in the script, GBK out); `fallback` when missing.
bool text_field(const json& object, const char* key, std::string& out, std::string& error,
                const std::string& fallback = {}) {
    // A missing key and an explicit null are treated alike. For example, a contact without
    // "remark" gets the text "（空）".
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        out = fallback;
        return true;
    }
    // Numbers and booleans are rejected rather than turned into text.
    if (!it->is_string()) {
        error = std::string("\"") + key + "\" must be a text";
        return false;
    }
    out = platform::utf8_to_gbk(it->get_ref<const std::string&>());
    return true;
}

// A list of exactly `count` texts (null allowed) as export arguments.
bool text_list(const json& list, std::size_t count, const char* what, std::vector<Value>& out,
               std::string& error) {
    // The length must match exactly: friend_request needs 5 items and red_packet needs 3.
    if (!list.is_array() || list.size() != count) {
        error =
            std::string("\"") + what + "\" must be a list of " + std::to_string(count) + " texts";
        return false;
    }
    for (const json& item : list) {
        // A null item stays a null Value rather than becoming an empty text.
        if (item.is_null()) {
            out.push_back(Value::null());
        } else if (item.is_string()) {
            out.push_back(
                Value::of_text(platform::utf8_to_gbk(item.get_ref<const std::string&>())));
        } else {
            // Items pushed before the bad one stay in out.
            error = std::string("\"") + what + "\" must be a list of " + std::to_string(count) +
                    " texts";
            return false;
        }
    }
    return true;
}

std::string utf8(const std::string& gbk) {
    return platform::gbk_to_utf8(gbk);
}

// Example: the items "a", null and "b" give "a | null | b", with texts shown back in UTF-8.
std::string joined(const std::vector<Value>& args) {
    std::string line;
    for (const Value& value : args) {
        if (!line.empty()) {
            line += " | ";
        }
        line += value.kind == Value::Kind::null ? "null" : utf8(value.text);
    }
    return line;
}

bool parse_contacts(const json& list, Event& event, std::string& error) {
    if (!list.is_array()) {
        error = "\"contacts\" must be a list";
        return false;
    }
    // The kind is set before the items are checked, so a bad entry leaves the earlier contacts in
    // the event.
    event.kind = Event::Kind::contacts;
    for (const json& item : list) {
        if (!item.is_object()) {
            error = "every contact must be an object";
            return false;
        }
        Contact contact;
        // id and nick default to empty texts, remark to "（空）" and type to "好友".
        if (!text_field(item, "id", contact.id, error) ||
            !text_field(item, "nick", contact.nick, error) ||
            !text_field(item, "remark", contact.remark, error, "（空）") ||
            !text_field(item, "type", contact.type, error, "好友")) {
            return false;
        }
        // This single check rejects a missing "id", a null "id" and an explicit empty text.
        if (contact.id.empty()) {
            error = "every contact needs an \"id\"";
            return false;
        }
        event.contacts.push_back(std::move(contact));
    }
    return true;
}

bool parse_message(const json& object, bool own, Event& event, std::string& error) {
    if (!object.is_object()) {
        error = own ? "\"own\" must be an object" : "\"private\" must be an object";
        return false;
    }
    std::string chat, text, nick;
    // An own message reads its chat from "chat", and a private one reads it from "from".
    if (!text_field(object, own ? "chat" : "from", chat, error) ||
        !text_field(object, "text", text, error) || !text_field(object, "nick", nick, error)) {
        return false;
    }
    // Both kinds go to _privatemsg. The first argument is "0" for own and "1" for private, and the
    // last four are always empty texts.
    event.kind = Event::Kind::plugin_call;
    event.export_name = "_privatemsg";
    event.args = {Value::of_text(own ? "0" : "1"),
                  Value::of_text(chat),
                  Value::of_text(text),
                  Value::of_text(nick),
                  Value::of_text(""),
                  Value::of_text(""),
                  Value::of_text(""),
                  Value::of_text("")};
    event.transcript = utf8_literal(own ? u8"→ [own] " : u8"→ ") + utf8(chat) + " " + utf8(nick) +
                       ": " + transcript_text(text, 4);
    return true;
}

bool parse_transfer(const json& object, Event& event, std::string& error) {
    if (!object.is_object()) {
        error = "\"transfer\" must be an object";
        return false;
    }
    std::string from, nick, amount, id, memo;
    if (!text_field(object, "from", from, error) || !text_field(object, "nick", nick, error) ||
        !text_field(object, "id", id, error) || !text_field(object, "memo", memo, error)) {
        return false;
    }
    // A JSON number is kept as its JSON spelling, so 12.5 becomes "12.5" and 100 becomes "100". A
    // missing amount becomes an empty text.
    const auto it = object.find("amount");
    if (it != object.end() && it->is_number()) {
        amount = it->dump();
    } else if (!text_field(object, "amount", amount, error)) {
        error = "\"amount\" must be a text or a number";
        return false;
    }
    event.kind = Event::Kind::plugin_call;
    event.export_name = "_transfer";
    event.args = {Value::of_text(from), Value::of_text(nick), Value::of_text(amount),
                  Value::of_text(id), Value::of_text(memo)};
    event.transcript = utf8_literal(u8"→ ") + utf8(from) + " " + utf8(nick) + ": [transfer " +
                       utf8(amount) + ", id " + utf8(id) + ", memo \"" + utf8(memo) + "\"]";
    return true;
}

bool parse_call(const json& object, Event& event, std::string& error) {
    // Precondition: parse_event calls this only after checking that "call" is present.
    const json& name = object["call"];
    if (!name.is_string()) {
        error = "\"call\" must name an export";
        return false;
    }
    const ExportEntry* entry = find_export(name.get_ref<const std::string&>());
    if (entry == nullptr) {
        error = "the plug-in has no export " + name.get<std::string>();
        return false;
    }
    event.kind = Event::Kind::plugin_call;
    // The export name is taken from the found entry, not from the script's text.
    event.export_name = entry->name;
    const auto args = object.find("args");
    // A missing or null "args" means a call with no arguments.
    if (args != object.end() && !args->is_null()) {
        if (!args->is_array()) {
            error = "\"args\" must be a list";
            return false;
        }
        for (const json& item : *args) {
            if (item.is_null()) {
                event.args.push_back(Value::null());
            } else if (item.is_string()) {
                event.args.push_back(
                    Value::of_text(platform::utf8_to_gbk(item.get_ref<const std::string&>())));
            } else if (item.is_number_integer()) {
                const long long number = item.get<long long>();
                // Example: 3000000000 is refused, while -5 and 2147483647 pass.
                if (number < INT32_MIN || number > INT32_MAX) {
                    error = "an int argument must fit in 32 bits";
                    return false;
                }
                event.args.push_back(Value::of_number(static_cast<std::int32_t>(number)));
            } else {
                error = "arguments are texts, whole numbers or null";
                return false;
            }
        }
    }
    // check_call reports success with an empty text, and that empty text also becomes the caller's
    // error.
    error = check_call(*entry, event.args);
    if (!error.empty()) {
        return false;
    }
    event.transcript = utf8_literal(u8"→ [call] ") + entry->name + "(" + joined(event.args) + ")";
    return true;
}

}  // namespace

std::string no_window_layer_line(const std::string& event_utf8) {
    // ordered_json keeps the keys in this order, so the line reads
    // {"ui":"error","event":…,"reason":"no window layer"}.
    const nlohmann::ordered_json line = {
        {"ui", "error"}, {"event", event_utf8}, {"reason", "no window layer"}};
    // The replace handler swaps invalid UTF-8 in the event text for U+FFFD instead of throwing,
    // and -1 gives a single compact line.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool parse_event(std::string_view line, Event& event, std::string& error) {
    event = Event{};
    error.clear();
    const std::size_t first = line.find_first_not_of(" \t\r\n");
    // A blank or comment line still returns true, with the default Event and an empty error.
    if (first == std::string_view::npos || line[first] == '#') {
        return true;
    }
    // With exceptions off, malformed JSON yields a discarded value instead of throwing.
    const json object = json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        error = "not a JSON object";
        return false;
    }
    // "ui" is checked first, so it wins over any other key. A non-text value gives an empty text.
    if (const auto it = object.find("ui"); it != object.end()) {
        event.kind = Event::Kind::ui;
        event.text = it->is_string() ? it->get<std::string>() : std::string();
        return true;
    }
    // Only the first matching key in this order counts. An object with both "private" and
    // "transfer" is read as a private message.
    if (const auto it = object.find("contacts"); it != object.end()) {
        return parse_contacts(*it, event, error);
    }
    if (object.contains("self")) {
        event.kind = Event::Kind::self;
        // A null "self" gives an empty text.
        return text_field(object, "self", event.text, error);
    }
    if (const auto it = object.find("private"); it != object.end()) {
        return parse_message(*it, false, event, error);
    }
    if (const auto it = object.find("own"); it != object.end()) {
        return parse_message(*it, true, event, error);
    }
    if (const auto it = object.find("transfer"); it != object.end()) {
        return parse_transfer(*it, event, error);
    }
    if (const auto it = object.find("friend_request"); it != object.end()) {
        event.kind = Event::Kind::plugin_call;
        event.export_name = "_RequestFriend";
        event.transcript = utf8_literal(u8"→ [friend request] ");
        if (!text_list(*it, 5, "friend_request", event.args, error)) {
            return false;
        }
        event.transcript += joined(event.args);
        return true;
    }
    if (const auto it = object.find("red_packet"); it != object.end()) {
        event.kind = Event::Kind::plugin_call;
        event.export_name = "_redmsg";
        event.transcript = utf8_literal(u8"→ [red packet] ");
        if (!text_list(*it, 3, "red_packet", event.args, error)) {
            return false;
        }
        event.transcript += joined(event.args);
        return true;
    }
    if (const auto it = object.find("menu"); it != object.end()) {
        // Example: 3 becomes _menu3, while 0, 6 and "3" are refused.
        if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 5) {
            error = "\"menu\" must be 1 to 5";
            return false;
        }
        event.kind = Event::Kind::plugin_call;
        event.export_name = "_menu" + std::to_string(it->get<long long>());
        event.transcript = utf8_literal(u8"→ [menu] ") + event.export_name;
        return true;
    }
    if (object.contains("call")) {
        return parse_call(object, event, error);
    }
    if (const auto it = object.find("sleep_ms"); it != object.end()) {
        // Zero is allowed.
        if (!it->is_number_integer() || it->get<long long>() < 0) {
            error = "\"sleep_ms\" must be a whole number of milliseconds";
            return false;
        }
        event.kind = Event::Kind::sleep;
        event.milliseconds = it->get<long long>();
        return true;
    }
    if (const auto it = object.find("clock"); it != object.end()) {
        if (!it->is_string()) {
            error = "\"clock\" must be a text \"yyyy-MM-dd HH:mm:ss\"";
            return false;
        }
        event.kind = Event::Kind::clock;
        event.text = it->get<std::string>();
        return true;
    }
    // The key's value is ignored, so even null or false still asks to wait.
    if (const auto it = object.find("wait_ready"); it != object.end()) {
        event.kind = Event::Kind::wait_ready;
        return true;
    }
    if (const auto it = object.find("reload"); it != object.end()) {
        // Only the literal true is accepted, not 1 or "true".
        if (!it->is_boolean() || !it->get<bool>()) {
            error = "\"reload\" must be true";
            return false;
        }
        event.kind = Event::Kind::reload;
        return true;
    }
    error = "unknown event";
    return false;
}

}  // namespace morvex
