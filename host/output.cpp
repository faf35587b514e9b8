/*
 * Turns each host event into one output line: a compact JSON object when `json_` is set, otherwise
 * a line of a readable transcript. Texts arrive as GBK and pass through `gbk_to_utf8` before they
 * reach either form. `ordered_json` keeps keys in the order they are written, so every JSON line
 * starts with its kind key. Every event method ends in `write_line`, which holds `mutex_` across
 * the write and the flush; `prompt` takes the same mutex, so output from different threads never
 * interleaves inside a line.
 */
#include "host/output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/gbk_text.h"
#include "platform/codepage.h"

namespace morvex {
namespace {

nlohmann::ordered_json to_json(const Value& value) {
    switch (value.kind) {
        case Value::Kind::text:
            return platform::gbk_to_utf8(value.text);
        case Value::Kind::number:
            return value.number;
        case Value::Kind::null:
            break;
    }
    // Reached for `Kind::null`, which becomes JSON null instead of an empty string, so a null text
    // pointer stays distinguishable from "".
    return nullptr;
}

nlohmann::ordered_json to_json(const std::vector<Value>& values) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const Value& value : values) {
        array.push_back(to_json(value));
    }
    return array;
}

std::string dump(const nlohmann::ordered_json& object) {
    // Indent -1 gives one line with no added blanks, `ensure_ascii` false keeps the UTF-8 bytes as
    // they are, and `replace` turns invalid UTF-8 into U+FFFD instead of throwing out of an output
    // call.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A value as an argument in the transcript: texts quoted on one line.
std::string readable(const Value& value) {
    switch (value.kind) {
        case Value::Kind::text: {
            // CRLF is escaped before LF; in the other order "\r\n" would come out as a raw CR
            // followed by "\n". For example, "a\r\nb" becomes "a\r\nb" with literal backslashes. A
            // lone CR stays as it is.
            std::string text = gbk::replace_all(value.text, "\r\n", "\\r\\n");
            text = gbk::replace_all(text, "\n", "\\n");
            return "\"" + platform::gbk_to_utf8(text) + "\"";
        }
        case Value::Kind::number:
            return std::to_string(value.number);
        case Value::Kind::null:
            break;
    }
    return "null";
}

std::string readable(const std::vector<Value>& values) {
    std::string list;
    for (const Value& value : values) {
        if (!list.empty()) {
            list += ", ";
        }
        list += readable(value);
    }
    return list;
}

// Returns nullptr when the plug-in passed fewer arguments than the index needs.
const Value* arg(const std::vector<Value>& args, std::size_t index) {
    return index < args.size() ? &args[index] : nullptr;
}

std::string text_of(const Value* value) {
    // A missing, numeric or null argument gives an empty text rather than failing, so a send with
    // odd arguments still prints a line.
    return value != nullptr && value->kind == Value::Kind::text ? value->text : std::string();
}

}  // namespace

std::string transcript_text(const std::string& gbk, std::size_t indent) {
    // The replacements work on GBK bytes before conversion. One trailing line break is dropped so
    // that no empty indented line follows; with indent 4, "a\r\nb\r\n" becomes "a\n    b".
    std::string text = gbk::replace_all(gbk, "\r\n", "\n");
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    text = gbk::replace_all(text, "\n", "\n" + std::string(indent, ' '));
    return platform::gbk_to_utf8(text);
}

void Output::api_call(const std::string& name, const std::vector<Value>& args) {
    if (json_) {
        write_line(dump({{"api", name}, {"args", to_json(args)}}));
        return;
    }
    // Only these three host functions get their own wording; every other name falls through to the
    // generic "host name(args)" line.
    if (name == "set_msg_text") {
        const std::string target = platform::gbk_to_utf8(text_of(arg(args, 0)));
        write_line(utf8_literal(u8"← ") + target + ": " +
                   transcript_text(text_of(arg(args, 1)), 4));
    } else if (name == "set_msg_pic") {
        const std::string target = platform::gbk_to_utf8(text_of(arg(args, 0)));
        write_line(utf8_literal(u8"← ") + target + ": [picture " + readable(*arg(args, 1)) + "]");
    } else if (name == "Error") {
        write_line("! Error: " + transcript_text(text_of(arg(args, 0)), 4));
    } else {
        write_line("  host " + name + "(" + readable(args) + ")");
    }
}

void Output::export_call(const std::string& name, const std::vector<Value>& args,
                         const Value& result) {
    // Untraced exports leave no line in either mode.
    if (!trace_exports_) {
        return;
    }
    if (json_) {
        write_line(dump({{"export", name}, {"args", to_json(args)}, {"result", to_json(result)}}));
        return;
    }
    std::string line = utf8_literal(u8"» ") + name + "(" + readable(args) + ")";
    if (result.kind == Value::Kind::text) {
        // A text result starts on its own line, indented four blanks, with its continuation lines
        // aligned under it.
        line += " =\n    " + transcript_text(result.text, 4);
    } else {
        line += " = " + readable(result);
    }
    write_line(line);
}

void Output::startup(bool done) {
    if (json_) {
        write_line(dump({{"startup", done ? "done" : "timeout"}}));
        return;
    }
    write_line(done ? "  (start-up worker finished)"
                    : "  (start-up worker still running after 10 s)");
}

void Output::plugin_unloaded(bool in_process) {
    if (json_) {
        write_line(dump({{"plugin", "unloaded"}, {"in_process", in_process}}));
        return;
    }
    write_line(in_process ? "  (plug-in unloaded, but its library is still in the process)"
                          : "  (plug-in unloaded)");
}

void Output::plugin_loaded(bool loaded) {
    if (json_) {
        write_line(dump({{"plugin", loaded ? "loaded" : "load failed"}}));
        return;
    }
    write_line(loaded ? "  (plug-in loaded)" : "  (the plug-in did not load)");
}

// The transcript says nothing on opening; only JSON reports it.
void Output::host_opened() {
    if (json_) {
        write_line(dump({{"host", "opened"}}));
    }
}

void Output::host_closed() {
    write_line(json_ ? dump({{"host", "closed"}}) : "  (host window closed)");
}

void Output::host_posted(const std::string& target, std::uint32_t message, std::uintptr_t wparam,
                         std::intptr_t lparam) {
    const std::string target_utf8 = platform::gbk_to_utf8(target);
    if (json_) {
        // `wparam` and `lparam` are widened to 64 bits so the JSON shows the same numbers whatever
        // the pointer width of the build.
        write_line(dump({{"host", "posted"},
                         {"target", target_utf8},
                         {"msg", message},
                         {"wparam", static_cast<std::uint64_t>(wparam)},
                         {"lparam", static_cast<std::int64_t>(lparam)}}));
        return;
    }
    write_line("  (" + target_utf8 + ": message " + std::to_string(message) + ", " +
               std::to_string(wparam) + ", " + std::to_string(lparam) + ")");
}

void Output::incoming(const std::string& utf8_line) {
    // JSON mode leaves incoming events out, since they are already worded for the transcript only.
    if (!json_) {
        write_line(utf8_line);
    }
}

void Output::prompt() {
    std::lock_guard lock(mutex_);
    // No line break, so the typed input follows on the same line; the flush shows the prompt
    // before the read blocks.
    std::fputs("morvex> ", stdout);
    std::fflush(stdout);
}

void Output::write_line(const std::string& utf8_line) {
    std::lock_guard lock(mutex_);
    // Writing by size also passes embedded NUL bytes. The flush after each line means a process
    // that ends abruptly loses no line already written.
    std::fwrite(utf8_line.data(), 1, utf8_line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace morvex
