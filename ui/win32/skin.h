// The look of the layer's own drawing, in plain GDI: the Chinese-capable fonts, the colours of a
// skinned window, drawn buttons in their normal, hot and pressed states, and the pictures of
// ui/pictures.h (PNG drawn over a background colour, ICO or PNG made into icons).
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/win32/png_reader.h"

namespace ui::win32 {

// One font per point size (0: the default 9 points) for the whole process, with a face that has
// Chinese characters when the system has one.
HFONT font_for(int points);

namespace skin {

inline constexpr COLORREF kBackground = RGB(246, 248, 251);
inline constexpr COLORREF kBorder = RGB(168, 180, 198);
inline constexpr COLORREF kTitle = RGB(47, 125, 222);  // a box's title strip
inline constexpr COLORREF kTitleText = RGB(255, 255, 255);
inline constexpr COLORREF kButton = RGB(52, 143, 235);
inline constexpr COLORREF kButtonText = RGB(255, 255, 255);
inline constexpr COLORREF kDisabled = RGB(208, 213, 221);
inline constexpr COLORREF kDisabledText = RGB(140, 146, 155);
inline constexpr COLORREF kText = RGB(40, 44, 52);

// `c` moved towards white (amount > 0) or black (amount < 0), amount in -100..100.
COLORREF shade(COLORREF c, int amount);

struct ButtonLook {
    bool hot = false;      // the mouse is over it
    bool pressed = false;  // the left button is held on it
    bool disabled = false;
    bool focus = false;
};

// A drawn button: its colour (`back`, else kButton) lighter while hot and darker while pressed,
// a one-pixel frame, the caption centred in `text` colour (else kButtonText) and grey when
// disabled, a dotted frame inside while it has the keyboard focus. A button with a picture shows
// the picture over `under` instead of a colour, a frame while hot, and moves by a pixel while
// pressed; its caption (if any) over it.
void draw_button(HDC dc, const RECT& area, const std::string& caption, HFONT font,
                 std::optional<COLORREF> back, std::optional<COLORREF> text,
                 std::string_view picture, COLORREF under, const ButtonLook& look);

// Buttons that are not controls of a form (the boxes of the services) light up under the mouse:
// the button's window procedure is put behind one that tracks the mouse and redraws it.
void track_hot(HWND button);
bool is_hot(HWND button);

}  // namespace skin

// The picture of that name decoded (cached for the process; pictures never change once
// registered); null when the name is unknown or its bytes are no PNG the layer reads.
const Image* picture_image(std::string_view name);
// Draws the picture into `area`, blended by its alpha over what the DC shows there: centred
// when it fits, else scaled down to fit with its proportions kept; nothing for a missing picture.
void draw_picture(HDC dc, const RECT& area, std::string_view name);
// An icon `size` pixels square from the picture (ICO: the image nearest that size; PNG: the
// picture scaled); null when there is none. The caller destroys it.
HICON icon_from_picture(std::string_view name, int size);

}  // namespace ui::win32
