/*
 * Stores picture bytes by name in one process-wide map under a mutex; picture_bytes returns a view
 * into the stored string, or an empty view for an unknown name.
 */
#include "ui/pictures.h"

#include <map>
#include <mutex>

namespace ui {
namespace {

struct Table {
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> pictures;
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

void register_picture(std::string name, std::string_view bytes) {
    Table& t = table();
    const std::lock_guard<std::mutex> hold(t.lock);
    // try_emplace keeps the first bytes of a repeated name, and map nodes never move, so earlier
    // views keep their target.
    t.pictures.try_emplace(std::move(name), bytes);
}

std::string_view picture_bytes(std::string_view name) {
    Table& t = table();
    const std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.pictures.find(name);
    return it == t.pictures.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace ui
