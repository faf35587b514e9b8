// The event script of morvex: one JSON object a line (UTF-8; blank lines and lines starting
// with "#" are skipped). Events:
//   {"contacts":[{"id":ID,"nick":N,"remark":R,"type":T}]}  the host's contact list (remark
//                                                          "（空）" and type "好友" by default)
//   {"self":N}                                  the robot account's nickname
//   {"private":{"from":ID,"text":T,"nick":N}}   _privatemsg("1", ID, T, N, "", "", "", "")
//   {"own":{"chat":ID,"text":T,"nick":N}}       _privatemsg("0", ...): the robot's own account
//   {"transfer":{"from":ID,"nick":N,"amount":A,"id":TID,"memo":M}}   _transfer (A text or number)
//   {"friend_request":[five texts]}             _RequestFriend
//   {"red_packet":[three texts]}                _redmsg
//   {"menu":N}                                  _menuN (1..5)
//   {"call":EXPORT,"args":[texts, ints or null]} any export; null passes a null pointer
//   {"sleep_ms":N}  {"clock":"yyyy-MM-dd HH:mm:ss"}
//   {"wait_ready":true}                         before the start: the start sequence, which
//                                               waits for the start-up worker and reports it
//                                               once; later: waits for the workers of the
//                                               script's own _starapp calls, if any
//   {"reload":true}                             unloads the plug-in as at the end of the script
//                                               (_exitapp, then the library goes) and loads the
//                                               same file again; the start sequence runs again
//                                               before the next event that calls the plug-in
//   {"ui":E,...}                                a window-driver event (ui/driver.h), handed to the
//                                               plug-in's window layer as the line stands
// Texts become GBK for the plug-in. The README has a table of them with an example each.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/host_state.h"
#include "host/output.h"

namespace morvex {

struct Event {
    enum class Kind { skip, contacts, self, plugin_call, sleep, clock, wait_ready, reload, ui };
    Kind kind = Kind::skip;
    std::vector<Contact> contacts;
    std::string text;            // self: the nickname (GBK); clock: the time text; ui: E (UTF-8)
    std::string export_name;     // plugin_call
    std::vector<Value> args;     // plugin_call
    std::string transcript;      // plugin_call: the event as the transcript shows it (UTF-8)
    long long milliseconds = 0;  // sleep
};

// Parses one line of the script. False with `error` set when it is not a valid event; a blank
// or comment line gives Kind::skip.
bool parse_event(std::string_view line, Event& event, std::string& error);

// The line printed for a window-driver event when the plug-in has no window layer or the host no
// driver: {"ui":"error","event":E,"reason":"no window layer"}.
std::string no_window_layer_line(const std::string& event_utf8);

}  // namespace morvex
