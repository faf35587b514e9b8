// The console's pictures, drawn for it (tools/draw_pictures.py) and compiled into the program
// from console/pictures/: register_console_pictures puts each into the window layer's picture
// table (ui/pictures.h) under the name below. The switch is told by comparing the shown
// picture's bytes with kSwitchOnPicture's.
#pragma once
#include <span>
#include <string_view>

namespace console {

inline constexpr std::string_view kTrayIconPicture = "tray.ico";         // 128, 32 and 16 pixels
inline constexpr std::string_view kSwitchOnPicture = "switch_on.png";    // 72 x 42
inline constexpr std::string_view kSwitchOffPicture = "switch_off.png";  // 72 x 42
inline constexpr std::string_view kInfoPicture = "info.png";             // 32 x 32
inline constexpr std::string_view kAboutPicture = "about.png";           // 200 x 150
inline constexpr std::string_view kMessagePicture = "msg.png";           // 12 x 12
inline constexpr std::string_view kTitleStripPicture = "addbkg.png";     // 748 x 40

// Every name above, in this order.
std::span<const std::string_view> console_picture_names();

// Registers every picture; calling it again registers the same bytes again.
void register_console_pictures();

}  // namespace console
