/*
 * Defines the host's exported callbacks with C linkage, each running its work inside guarded.
 * Callbacks that take texts pass them through call_with_copies, whose lambda names the copies in
 * the host's argument order and drops those its body does not take. Most bodies are the frame's
 * handlers. The private message, friend request, red packet and transfer callbacks go straight to
 * the engine. The two text-returning callbacks hand their text to a remember function, and the
 * host receives that function's pointer.
 */
#include "plugin/frame/exports.h"

#include <exception>
#include <string>

#include "platform/fatal.h"
#include "plugin/engine/entry_points.h"
#include "plugin/frame/plugin_frame.h"

namespace {

// Runs an export's work; an exception that escapes it becomes a fatal fault instead of
// unwinding into the host, which knows nothing of C++ exceptions.
template <typename Work>
auto guarded(Work&& work) noexcept -> decltype(work()) {
    // Both handlers pass the fault to raise_fatal with code 0. A std::exception keeps its what()
    // text, and any other thrown value gets a fixed text.
    try {
        return work();
    } catch (const std::exception& error) {
        platform::raise_fatal(0, error.what());
    } catch (...) {
        platform::raise_fatal(0, "unknown exception");
    }
}

}  // namespace

extern "C" {

// Only the two texts are copied; the int code is captured by value and passed alongside the
// copies.
int CARDBOT_CALL _Accept(const char* host_folder, const char* number, int code) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [code](std::string& folder, std::string& plugin_number) {
                return cardbot::handle_accept(folder, plugin_number, code);
            },
            host_folder, number);
    });
}

// Of the five texts, the body takes the first as the chat id, plus the second and fifth; the third
// and fourth are copied and dropped.
int CARDBOT_CALL _RequestFriend(const char* a, const char* b, const char* c, const char* d,
                                const char* e) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](std::string& chat_id, std::string& second, std::string&, std::string&,
               std::string& fifth) { return engine::on_friend_request(chat_id, second, fifth); },
            a, b, c, d, e);
    });
}

// There are no text arguments, so no copies are made, and the handler's result goes back to the
// host as it is.
int CARDBOT_CALL _exitapp() {
    return guarded([] { return cardbot::handle_app_exit(); });
}

int CARDBOT_CALL _exitprogram() {
    return guarded([] { return cardbot::handle_program_exit(); });
}

// The variadic lambda forwards every copy in the host's order, so the handler's parameters must
// match the export's four texts.
int CARDBOT_CALL _groupIncrease(const char* a, const char* b, const char* c, const char* d) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](auto&... texts) { return cardbot::handle_group_joined(texts...); }, a, b, c, d);
    });
}

int CARDBOT_CALL _groupMemberDecrease(const char* a, const char* b, const char* c, const char* d,
                                      const char* e) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](auto&... texts) { return cardbot::handle_group_member_left(texts...); }, a, b, c, d,
            e);
    });
}

int CARDBOT_CALL _groupMemberIncrease(const char* a, const char* b, const char* c, const char* d,
                                      const char* e) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](auto&... texts) { return cardbot::handle_group_member_joined(texts...); }, a, b, c,
            d, e);
    });
}

// All eight texts are forwarded in order to the group message handler.
int CARDBOT_CALL _groupmsg(const char* a, const char* b, const char* c, const char* d,
                           const char* e, const char* f, const char* g, const char* h) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](auto&... texts) { return cardbot::handle_group_message(texts...); }, a, b, c, d, e,
            f, g, h);
    });
}

int CARDBOT_CALL _menu1() {
    return guarded([] { return cardbot::handle_menu1(); });
}

// Returns 0 without calling any handler, so nothing runs for this menu entry.
int CARDBOT_CALL _menu2() {
    return 0;
}

int CARDBOT_CALL _menu3() {
    return guarded([] { return cardbot::handle_menu3(); });
}

int CARDBOT_CALL _menu4() {
    return guarded([] { return cardbot::handle_menu4(); });
}

int CARDBOT_CALL _menu5() {
    return guarded([] { return cardbot::handle_menu5(); });
}

// The built menu text goes to remember_menu_text, and its returned pointer goes to the host; per
// exports.h it stays valid until the next call or the unload.
const char* CARDBOT_CALL _menuinfo() {
    return guarded([] { return cardbot::remember_menu_text(cardbot::build_menu_text()); });
}

// Only the first four of the eight texts reach the engine: direction, chat id, text and nickname.
int CARDBOT_CALL _privatemsg(const char* a, const char* b, const char* c, const char* d,
                             const char* e, const char* f, const char* g, const char* h) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](std::string& direction, std::string& chat_id, std::string& text,
               std::string& nickname, std::string&, std::string&, std::string&, std::string&) {
                return engine::on_private_message(direction, chat_id, text, nickname);
            },
            a, b, c, d, e, f, g, h);
    });
}

int CARDBOT_CALL _publicmsg(const char* a, const char* b, const char* c, const char* d,
                            const char* e, const char* f) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](auto&... texts) { return cardbot::handle_public_message(texts...); }, a, b, c, d, e,
            f);
    });
}

// The engine gets the sender and the second text; the third is dropped.
int CARDBOT_CALL _redmsg(const char* a, const char* b, const char* c) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](std::string& sender, std::string& second, std::string&) {
                return engine::on_red_packet(sender, second);
            },
            a, b, c);
    });
}

int CARDBOT_CALL _starapp() {
    return guarded([] { return cardbot::handle_app_start(); });
}

int CARDBOT_CALL _starprogram() {
    return guarded([] { return cardbot::handle_program_start(); });
}

// All five texts go to engine::on_transfer in the host's order.
int CARDBOT_CALL _transfer(const char* a, const char* b, const char* c, const char* d,
                           const char* e) {
    return guarded([&] {
        return cardbot::call_with_copies(
            [](auto&... texts) { return engine::on_transfer(texts...); }, a, b, c, d, e);
    });
}

// As in _menuinfo, the info text is handed to remember_info_text, whose pointer is what the host
// gets.
const char* CARDBOT_CALL info() {
    return guarded([] { return cardbot::remember_info_text(cardbot::handle_info()); });
}

}  // extern "C"
