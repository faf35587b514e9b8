#include "ui/pictures.h"

#include <functional>
#include <map>
#include <mutex>

namespace ui {

namespace {

struct PictureTable {
    std::mutex mutex;
    // Map nodes never move, so a view of one picture outlives the registration of others.
    std::map<std::string, std::string, std::less<>> pictures;
};

PictureTable& table() {
    static PictureTable instance;
    return instance;
}

}  // namespace

void register_picture(std::string name, std::string_view bytes) {
    PictureTable& t = table();
    std::lock_guard lock(t.mutex);
    t.pictures[std::move(name)] = std::string(bytes);
}

std::string_view picture_bytes(std::string_view name) {
    PictureTable& t = table();
    std::lock_guard lock(t.mutex);
    const auto found = t.pictures.find(name);
    return found != t.pictures.end() ? std::string_view(found->second) : std::string_view();
}

}  // namespace ui
