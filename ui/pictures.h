// Pictures a program carries (PNG or ICO bytes), by name. Picture boxes and picture buttons name
// them (ControlState::picture); a backend draws them, the headless one only keeps the name.
// Pictures are registered at start; lookups are safe from any thread. A name registered again
// keeps its first bytes, so that views of what was returned stay valid.
#pragma once
#include <string>
#include <string_view>

namespace ui {

void register_picture(std::string name, std::string_view bytes);
// The bytes of a picture; empty when the name is unknown.
std::string_view picture_bytes(std::string_view name);

}  // namespace ui
