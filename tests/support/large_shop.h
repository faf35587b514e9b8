// The large shops of the benchmarks, built on the shop fixture: user i is "user<i>" (bound in the
// host's contact list to the chat "wxid_<1000000 + i>", agent level 1, balance "<i>.25"; the
// buyer's balance never runs out), product i (from 1) is the file "2024010100<1000 + i>" named
// "商品<i>" at 10 + i yuan with one price per agent level 1..6 and codes
// "CARD-<i>-<first + n>-ABCDEFGH". Nothing here measures anything; the files are written before
// the timing starts.
#pragma once
#include <memory>
#include <string>

#include "tests/support/fake_host.h"

namespace test_support::large_shop {

std::string user_name(int index);
std::string chat_id(int index);
std::string product_file(int index);

// Product `index` with `codes` codes, its head note, its 已售 and the number of its first code.
std::string product_text(int index, int codes, const std::string& head = "空", int sold = 0,
                         int first = 1000000);
// user.ini with `users` users; `buyer` (if any) can pay for everything.
std::string users_text(int users, int buyer = -1);
// Products 1..count of `codes` codes each, and key.ini listing them, in the current card folder.
// False when a file could not be written.
bool write_products(int count, int codes, const std::string& head = "空", int first = 1000000);
// A host that binds users 0..users-1 and keeps no sends, installed as the engine's host port.
std::shared_ptr<FakeHost> install_host(int users);
// Loads what the engine keeps in memory from the files: settings, remarks, fuzzy and sensitive
// words, products.
void load_shop();

}  // namespace test_support::large_shop
