// What morvex shows: with --json one JSON object a line (UTF-8) for every host function the
// plug-in calls ({"api":name,"args":[...]}), for every export called when exports are traced
// ({"export":name,"args":[...],"result":R}), for every window-driver line (the {"ui":...} lines of
// the plug-in's windows, in both modes), after a wait for the start-up worker
// ({"startup":"done"|"timeout"}), for every unload and load of the plug-in after the first
// ({"plugin":"unloaded","in_process":B}, B telling whether its library is still in the process
// after the host let go of it; {"plugin":"loaded"} or {"plugin":"load failed"}) and for the host's
// own windows ({"host":"opened"},
// {"host":"closed"}, {"host":"posted","target":T,"msg":N,"wparam":N,"lparam":N}); without --json a
// readable chat transcript ("→ wxid_a 张三: text" for events in, "← wxid_a: text" for sends,
// continuation lines of a text indented). Texts are handed over in GBK and written in UTF-8. Every
// line is written whole and flushed at once (a fatal fault may end the process at any moment); any
// thread may write.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvex {

// A 32-bit value crossing the plug-in boundary: a text (GBK), an int, or a null text pointer.
struct Value {
    enum class Kind { text, number, null };
    Kind kind = Kind::null;
    std::string text;
    std::int32_t number = 0;

    static Value of_text(std::string gbk) { return {Kind::text, std::move(gbk), 0}; }
    static Value of_number(std::int32_t number) { return {Kind::number, {}, number}; }
    static Value null() { return {}; }
};

class Output {
  public:
    Output(bool json, bool trace_exports) : json_(json), trace_exports_(trace_exports) {}

    bool json() const { return json_; }
    bool tracing_exports() const { return trace_exports_; }

    // A host function that the plug-in called.
    void api_call(const std::string& name, const std::vector<Value>& args);
    // An export that morvex called (shown only when exports are traced).
    void export_call(const std::string& name, const std::vector<Value>& args, const Value& result);
    // The end of a wait for start-up workers.
    void startup(bool done);
    // The host let go of the plug-in; `in_process`: its library is still loaded all the same.
    void plugin_unloaded(bool in_process);
    // The plug-in loaded again (or not).
    void plugin_loaded(bool loaded);
    // The host's own windows: open (its main window can be found), closed by a WM_CLOSE, and a
    // message posted to the one titled `target` (GBK).
    void host_opened();
    void host_closed();
    void host_posted(const std::string& target, std::uint32_t message, std::uintptr_t wparam,
                     std::intptr_t lparam);
    // An event going into the plug-in, already worded for the transcript (UTF-8); nothing in JSON.
    void incoming(const std::string& utf8_line);
    // The interactive prompt (transcript and JSON alike, without a line break).
    void prompt();
    // A line of the window driver (UTF-8 JSON), as it is, in the transcript and in JSON alike.
    void window_line(const std::string& utf8_line) { write_line(utf8_line); }

  private:
    void write_line(const std::string& utf8_line);

    const bool json_;
    const bool trace_exports_;
    std::mutex mutex_;
};

// A literal of the transcript's own wording: u8"..." literals keep UTF-8 bytes whatever the
// execution character set (plain literals become GBK).
inline std::string utf8_literal(std::u8string_view text) {
    return {text.begin(), text.end()};
}

// A GBK text for the transcript: UTF-8, continuation lines indented by `indent` blanks.
std::string transcript_text(const std::string& gbk, std::size_t indent);

}  // namespace morvex
