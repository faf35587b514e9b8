// The stand-in host's parts: the event script parser, the host's answers to the API library,
// and the API library's exports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/events.h"
#include "host/host_state.h"
#include "host/host_table.h"
#include "host/plugin_host.h"
#include "platform/host_call.h"
#include "platform/modules.h"

namespace {

using morvex::Event;
using morvex::Value;

// Copies the char8_t code units of a u8 literal byte for byte into a std::string, with no
// conversion, so UTF-8 script lines can be passed where the parser takes plain strings.
std::string u8(std::u8string_view text) {
    return {text.begin(), text.end()};
}

// Texts of the values (null: "<null>", ints in decimal).
std::vector<std::string> texts_of(const std::vector<Value>& values) {
    // Flattens parsed argument values into the text form the cases use, so one vector comparison
    // checks both kind and content; for example, the number -7 becomes "-7" and a null becomes
    // "<null>".
    std::vector<std::string> texts;
    for (const Value& value : values) {
        switch (value.kind) {
            case Value::Kind::text:
                texts.push_back(value.text);
                break;
            case Value::Kind::number:
                texts.push_back(std::to_string(value.number));
                break;
            case Value::Kind::null:
                texts.push_back("<null>");
                break;
        }
    }
    return texts;
}

// One script line and the export call the parser must turn it into, with the arguments compared
// after texts_of.
struct CallCase {
    std::string line;  // UTF-8
    std::string export_name;
    std::vector<std::string> args;  // GBK
};

// The cases pin each event's argument order and defaults: a private line passes "1" first and an
// own line "0", missing text or nick fields become "", _privatemsg is padded to eight slots and
// _transfer to five, and a numeric amount 5.5 or 5 comes out as "5.5" or "5" while the string
// "10.00" keeps its zeros.
TEST(EventScript, EventsBecomeExportCalls) {
    const std::vector<CallCase> cases = {
        {u8(u8R"({"private":{"from":"wxid_a","text":"你好","nick":"张三"}})"),
         "_privatemsg",
         {"1", "wxid_a", "你好", "张三", "", "", "", ""}},
        {u8(u8R"({"own":{"chat":"wxid_a","text":"充值10","nick":"小店"}})"),
         "_privatemsg",
         {"0", "wxid_a", "充值10", "小店", "", "", "", ""}},
        {R"({"private":{"from":"wxid_a"}})",
         "_privatemsg",
         {"1", "wxid_a", "", "", "", "", "", ""}},
        {u8(u8R"({"transfer":{"from":"wxid_a","nick":"张三","amount":5.5,"id":"T1","memo":"2"}})"),
         "_transfer",
         {"wxid_a", "张三", "5.5", "T1", "2"}},
        {R"({"transfer":{"from":"wxid_a","amount":"10.00","id":"T2"}})",
         "_transfer",
         {"wxid_a", "", "10.00", "T2", ""}},
        {R"({"transfer":{"from":"wxid_a","amount":5,"id":"T3"}})",
         "_transfer",
         {"wxid_a", "", "5", "T3", ""}},
        {R"({"friend_request":["wxid_b","b","c","d","e"]})",
         "_RequestFriend",
         {"wxid_b", "b", "c", "d", "e"}},
        {R"({"red_packet":["wxid_a",null,"c"]})", "_redmsg", {"wxid_a", "<null>", "c"}},
        {R"({"menu":1})", "_menu1", {}},
        {R"({"menu":5})", "_menu5", {}},
        {R"({"call":"info"})", "info", {}},
        {R"({"call":"_Accept","args":["C:\\host","1",-7]})", "_Accept", {"C:\\host", "1", "-7"}},
        {R"({"call":"_privatemsg","args":[null,null,null,null,null,null,null,null]})",
         "_privatemsg",
         {"<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>", "<null>"}},
        {R"({"call":"_Accept","args":["a","b",null]})", "_Accept", {"a", "b", "<null>"}},
    };
    // Each case gets a fresh Event and error so nothing from an earlier case can satisfy a check,
    // and every failure message names the line.
    for (const CallCase& c : cases) {
        Event event;
        std::string error;
        ASSERT_TRUE(morvex::parse_event(c.line, event, error)) << c.line << ": " << error;
        EXPECT_EQ(event.kind, Event::Kind::plugin_call) << c.line;
        EXPECT_EQ(event.export_name, c.export_name) << c.line;
        EXPECT_EQ(texts_of(event.args), c.args) << c.line;
        // Every plugin call must also carry a non-empty transcript, whose content this test does
        // not check.
        EXPECT_FALSE(event.transcript.empty()) << c.line;
    }
}

// One Event is reused across these parses, so each parse has to set the kind and its own field
// anew for the checks to mean anything.
TEST(EventScript, HostEventsCarryTheirValues) {
    Event event;
    std::string error;
    ASSERT_TRUE(morvex::parse_event(
        u8(u8R"({"contacts":[{"id":"wxid_a","nick":"张三"},{"id":"wxid_b","nick":"李四","remark":"b1","type":"群"}]})"),
        event, error));
    ASSERT_EQ(event.kind, Event::Kind::contacts);
    ASSERT_EQ(event.contacts.size(), 2u);
    EXPECT_EQ(event.contacts[0].nick, "张三");
    // A contact without remark or type gets the parser's default texts, while a given remark
    // ("b1") and type are kept as written.
    EXPECT_EQ(event.contacts[0].remark, "（空）");
    EXPECT_EQ(event.contacts[0].type, "好友");
    EXPECT_EQ(event.contacts[1].remark, "b1");
    EXPECT_EQ(event.contacts[1].type, "群");

    ASSERT_TRUE(morvex::parse_event(u8(u8R"({"self":"小店"})"), event, error));
    EXPECT_EQ(event.kind, Event::Kind::self);
    EXPECT_EQ(event.text, "小店");

    ASSERT_TRUE(morvex::parse_event(R"({"sleep_ms":250})", event, error));
    EXPECT_EQ(event.kind, Event::Kind::sleep);
    EXPECT_EQ(event.milliseconds, 250);

    ASSERT_TRUE(morvex::parse_event(R"({"clock":"2024-03-01 08:00:00"})", event, error));
    EXPECT_EQ(event.kind, Event::Kind::clock);
    EXPECT_EQ(event.text, "2024-03-01 08:00:00");

    ASSERT_TRUE(morvex::parse_event(R"({"wait_ready":true})", event, error));
    EXPECT_EQ(event.kind, Event::Kind::wait_ready);

    ASSERT_TRUE(morvex::parse_event(R"({"reload":true})", event, error));
    EXPECT_EQ(event.kind, Event::Kind::reload);

    // Empty lines, whitespace-only lines and lines whose first non-blank character is '#' parse
    // successfully as skip, even with leading tabs.
    for (const char* line : {"", "   ", "# a comment", "\t# indented comment"}) {
        ASSERT_TRUE(morvex::parse_event(line, event, error)) << line;
        EXPECT_EQ(event.kind, Event::Kind::skip) << line;
    }
}

// Each line must fail with a non-empty reason: non-object JSON, unknown keys, menu outside 1..5 or
// given as text, list events with the wrong count or a non-text item, wrong field types, unknown
// exports, wrong argument counts, a number in a text slot or text in a number slot, a number of
// 2^32, a negative sleep, and reload that is not true.
TEST(EventScript, BadLinesAreRefusedWithAReason) {
    const char* lines[] = {
        "not json",
        "[1,2]",
        R"({"unknown":1})",
        R"({"menu":0})",
        R"({"menu":6})",
        R"({"menu":"1"})",
        R"({"friend_request":["a","b"]})",
        R"({"red_packet":["a","b",3]})",
        R"({"private":"wxid_a"})",
        R"({"private":{"from":5}})",
        R"({"transfer":{"from":"a","amount":true}})",
        R"({"contacts":[{"nick":"x"}]})",
        R"({"call":"_nothing"})",
        R"({"call":"_redmsg","args":["a"]})",
        R"({"call":"_Accept","args":["a","b","c"]})",
        R"({"call":"_redmsg","args":[1,2,3]})",
        R"({"call":"_Accept","args":["a","b",4294967296]})",
        R"({"sleep_ms":-1})",
        R"({"clock":5})",
        R"({"reload":false})",
        R"({"reload":1})",
    };
    for (const char* line : lines) {
        Event event;
        std::string error;
        EXPECT_FALSE(morvex::parse_event(line, event, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

// Calls a host function the way the API library does.
std::uintptr_t host_call(const char* name, std::vector<std::uintptr_t> args) {
    // Passes arguments as pointer-sized integers plus a count; text arguments are addresses of
    // std::string buffers, so those strings must live until the call returns.
    return morvex::HostState::instance().call(name, args.data(), static_cast<int>(args.size()));
}

std::uintptr_t text(const std::string& value) {
    // The address is valid only while `value` lives unchanged, which is why the tests keep their
    // strings in named locals.
    return reinterpret_cast<std::uintptr_t>(value.c_str());
}

std::string text_result(std::uintptr_t result) {
    // A zero result reads as "<null>" so a null pointer can be compared as text; any other value
    // is read as a NUL-terminated string.
    return result == 0 ? "<null>" : reinterpret_cast<const char*>(result);
}

TEST(HostState, AnswersTheFunctionsThePluginRelieson) {
    // HostState is a process-wide instance, so this test sets output, contacts and self name first
    // and empties the contacts at the end to leave nothing for later tests.
    morvex::HostState& host = morvex::HostState::instance();
    host.set_output(nullptr);
    host.set_contacts({{"wxid_a", "张三", "（空）", "好友"}, {"wxid_b", "李四", "b1", "好友"}});
    host.set_self_name("小店");

    // Each contact is written as nick, type, id and remark, each followed by CRLF, plus one more
    // CRLF after the contact; two contacts give ten CRLFs.
    EXPECT_EQ(text_result(host_call("get_allMembers", {})),
              "张三\r\n好友\r\nwxid_a\r\n（空）\r\n\r\n李四\r\n好友\r\nwxid_b\r\nb1\r\n\r\n");
    EXPECT_EQ(text_result(host_call("get_slef_nikename", {})), "小店");

    // Change_name sets the contact's remark; an unknown contact changes nothing.
    const std::string a = "wxid_a", remark = "a1", nobody = "wxid_x";
    EXPECT_EQ(host_call("Change_name", {text(a), text(remark)}), 1u);
    EXPECT_EQ(host_call("Change_name", {text(nobody), text(remark)}), 0u);
    EXPECT_EQ(host.contacts()[0].remark, "a1");

    // Add_friend adds a new contact once.
    const std::string c = "wxid_c", hello = "你好";
    EXPECT_EQ(host_call("Add_friend", {text(c), text(hello)}), 1u);
    // The second add of the same id still answers 1, but the size check of 3 shows it leaves the
    // list unchanged; the new contact gets the default remark.
    EXPECT_EQ(host_call("Add_friend", {text(c), text(hello)}), 1u);
    ASSERT_EQ(host.contacts().size(), 3u);
    EXPECT_EQ(host.contacts()[2].id, "wxid_c");
    EXPECT_EQ(host.contacts()[2].remark, "（空）");

    const std::string target = "wxid_a", message = "hi";
    EXPECT_EQ(host_call("set_msg_text", {text(target), text(message)}), 1u);
    EXPECT_EQ(host_call("start", {text(target), 0}), 1u);

    // The rest answer "" or 0.
    EXPECT_EQ(text_result(host_call("get_cookie", {})), "");
    EXPECT_EQ(text_result(host_call("get_nickename", {text(a), text(a)})), "");
    EXPECT_EQ(host_call("get_picture", {text(a), text(a)}), 0u);
    // An unknown function name answers 0 instead of failing.
    EXPECT_EQ(host_call("no_such_function", {}), 0u);
    host.set_contacts({});
}

// The pointer from the first call is read after a call to a different function: the result buffer
// belongs to each function, so only another get_slef_nikename call may replace it.
TEST(HostState, ATextResultStaysUntilTheNextCallOfTheSameFunction) {
    morvex::HostState& host = morvex::HostState::instance();
    host.set_self_name("甲");
    const char* first = reinterpret_cast<const char*>(host_call("get_slef_nikename", {}));
    host_call("get_allMembers", {});  // another function leaves it alone
    EXPECT_STREQ(first, "甲");
}

std::string library_path(const std::string& name) {
    const std::string folder = platform::executable_directory();
    // Joins with '/' when the folder starts with '/' and with '\\' otherwise; library_file_name
    // supplies the file name for the bare library name.
    return folder + (folder[0] == '/' ? "/" : "\\") + platform::library_file_name(name);
}

// Every kHostFunctions name must resolve in the full library; in the partial one only start may be
// missing, checked by comparing "symbol is null" with "name is start" for each entry.
TEST(ApiLibrary, OffersEveryHostFunctionAndThePartialCopyLacksStart) {
    platform::Library full = platform::Library::open(library_path("MQ_wechat_api"));
    platform::Library partial = platform::Library::open(library_path("MQ_wechat_api_partial"));
    ASSERT_TRUE(full.loaded());
    ASSERT_TRUE(partial.loaded());
    for (const morvex::HostFunctionEntry& entry : morvex::kHostFunctions) {
        EXPECT_NE(full.symbol(entry.name), nullptr) << entry.name;
        EXPECT_EQ(partial.symbol(entry.name) == nullptr, std::string(entry.name) == "start")
            << entry.name;
    }
}

#if defined(_WIN32)
TEST(ApiLibrary, EveryFunctionRemovesItsArguments) {
    // Without morvex's table in this program every function answers 0.
    platform::Library library = platform::Library::open(library_path("MQ_wechat_api"));
    ASSERT_TRUE(library.loaded());
    for (const morvex::HostFunctionEntry& entry : morvex::kHostFunctions) {
        void* function = library.symbol(entry.name);
        ASSERT_NE(function, nullptr) << entry.name;
        platform::HostCallResult result;
        // The argument count is the length of the entry's args string; each export is called
        // stdcall with that many zeros, and more than four fails the test.
        switch (std::string(entry.args).size()) {
            case 0:
                result = platform::call_stdcall(function, {});
                break;
            case 1:
                result = platform::call_stdcall(function, {0});
                break;
            case 2:
                result = platform::call_stdcall(function, {0, 0});
                break;
            case 3:
                result = platform::call_stdcall(function, {0, 0, 0});
                break;
            case 4:
                result = platform::call_stdcall(function, {0, 0, 0, 0});
                break;
            default:
                FAIL() << entry.name;
        }
        // stack_balanced confirms the function removed exactly the arguments it was given.
        EXPECT_TRUE(result.stack_balanced) << entry.name;
        EXPECT_EQ(result.value, 0u) << entry.name;
    }
}
#endif

TEST(PluginHost, CallsAreCheckedAgainstTheExportTable) {
    const morvex::ExportEntry* accept = morvex::find_export("_Accept");
    ASSERT_NE(accept, nullptr);
    // check_call returns an empty text when the values fit the export and a reason otherwise;
    // _Accept takes text, null and a number, but not one value or a number in the second slot.
    EXPECT_EQ(
        morvex::check_call(*accept, {Value::of_text("a"), Value::null(), Value::of_number(1)}), "");
    EXPECT_NE(morvex::check_call(*accept, {Value::of_text("a")}), "");
    EXPECT_NE(morvex::check_call(*accept,
                                 {Value::of_text("a"), Value::of_number(1), Value::of_number(1)}),
              "");
    EXPECT_EQ(morvex::find_export("_nothing"), nullptr);
    // The export table holds 21 entries, so adding or removing an export must change this count.
    EXPECT_EQ(std::size(morvex::kExports), 21u);
}

}  // namespace
