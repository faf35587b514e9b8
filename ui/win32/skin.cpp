/*
 * Draws the Win32 skin: it picks a font face that has Chinese characters, keeps one HFONT per
 * point size, draws flat or picture buttons in their hot, pressed, disabled and focus looks, and
 * turns named pictures into alpha-blended bitmaps or icons. Pictures come from picture_bytes and
 * are decoded and cached by name in picture_image, which draw_button, draw_picture and
 * icon_from_picture all go through. A button's hover state lives in a heap HotButton attached to
 * the window as a property by track_hot. The subclassing hot_proc updates that state and frees it
 * on WM_NCDESTROY, and is_hot reads it for the painter. Both caches are guarded by function-local
 * mutexes.
 */
#include "ui/win32/skin.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/pictures.h"

namespace ui::win32 {
namespace {

// Callback for EnumFontFamiliesExA: any match sets the flag through lParam, and returning 0 stops
// the enumeration after that first match.
int CALLBACK font_seen(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM seen) {
    *reinterpret_cast<bool*>(seen) = true;
    return 0;
}

// The first face of the list that the system has with Chinese characters.
std::string chinese_face() {
    // Computed once, on the first call. An empty result means no candidate is installed, and
    // font_for then falls back to the stock GUI font.
    static const std::string face = [] {
        const char* candidates[] = {"Microsoft YaHei",     "微软雅黑",    "SimSun", "宋体",
                                    "WenQuanYi Micro Hei", "文泉驿微米黑"};
        HDC dc = GetDC(nullptr);
        std::string found;
        for (const char* candidate : candidates) {
            LOGFONTA lf{};
            lf.lfCharSet = DEFAULT_CHARSET;
            // lstrcpynA truncates to LF_FACESIZE including the terminator, so the face name is
            // always null-terminated.
            lstrcpynA(lf.lfFaceName, candidate, LF_FACESIZE);
            bool seen = false;
            EnumFontFamiliesExA(dc, &lf, font_seen, reinterpret_cast<LPARAM>(&seen), 0);
            if (seen) {
                found = candidate;
                break;
            }
        }
        ReleaseDC(nullptr, dc);
        return found;
    }();
    return face;
}

// Blends `image` at (x, y) over what the DC shows (its alpha as coverage).
void blit(HDC dc, int x, int y, const Image& image) {
    if (image.empty()) {
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    // A negative height makes a top-down DIB, so row 0 of image.pixels maps to the first row in
    // memory without flipping.
    info.bmiHeader.biHeight = -image.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(dc);
    if (bitmap != nullptr && bits != nullptr && memory != nullptr) {
        auto* out = static_cast<std::uint32_t*>(bits);
        // Pixels are read as 0xAARRGGBB and premultiplied, as AlphaBlend with AC_SRC_ALPHA
        // expects; the +127 rounds, so channel 200 at alpha 128 gives (25600+127)/255 = 100.
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            const std::uint32_t p = image.pixels[i];
            const unsigned a = p >> 24;
            const auto pre = [a](unsigned v) { return (v * a + 127) / 255; };
            out[i] = (static_cast<std::uint32_t>(a) << 24) | (pre((p >> 16) & 0xFF) << 16) |
                     (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
        }
        GdiFlush();
        HGDIOBJ old = SelectObject(memory, bitmap);
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(dc, x, y, image.width, image.height, memory, 0, 0, image.width, image.height,
                   blend);
        // The old bitmap is reselected before the DC and bitmap are deleted, since a bitmap still
        // selected into a DC should not be deleted.
        SelectObject(memory, old);
    }
    if (memory != nullptr) {
        DeleteDC(memory);
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
    }
}

// The size a picture is shown at inside a w x h area: as it is when it fits, else scaled down
// with its proportions kept.
SIZE fitted(const Image& image, int w, int h) {
    // Example: a 200x100 picture in a 50x50 area gives scale min(0.25, 0.5) = 0.25 and a 50x25
    // result; max(1, …) keeps a very thin picture from collapsing to zero pixels.
    if (image.width <= w && image.height <= h) {
        return {image.width, image.height};
    }
    const double scale =
        std::min(static_cast<double>(w) / image.width, static_cast<double>(h) / image.height);
    return {std::max(1, static_cast<int>(image.width * scale + 0.5)),
            std::max(1, static_cast<int>(image.height * scale + 0.5))};
}

HICON icon_from_image(const Image& source, int size) {
    const Image image = scale_image(source, size, size);
    if (image.empty()) {
        return nullptr;
    }
    // The bit-field masks declare the top byte as alpha, so the colour bitmap is taken as 32-bit
    // ARGB; the negative height again gives top-down rows.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = size;
    header.bV5Height = -size;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr || bits == nullptr) {
        if (colour != nullptr) {
            DeleteObject(colour);
        }
        return nullptr;
    }
    // Premultiplied, as 32-bit icons with alpha are drawn.
    auto* out = static_cast<std::uint32_t*>(bits);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        const unsigned a = p >> 24;
        const auto pre = [a](unsigned v) { return (v * a + 127) / 255; };
        out[i] = (static_cast<std::uint32_t>(a) << 24) | (pre((p >> 16) & 0xFF) << 16) |
                 (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
    }
    GdiFlush();
    // CreateIconIndirect needs a mask bitmap even when the colour bitmap carries alpha.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    ICONINFO icon{};
    icon.fIcon = TRUE;
    icon.hbmColor = colour;
    icon.hbmMask = mask;
    HICON result = CreateIconIndirect(&icon);
    // CreateIconIndirect copies both bitmaps into the icon, so they are deleted here whether or
    // not it succeeded; the caller owns the returned HICON.
    DeleteObject(colour);
    if (mask != nullptr) {
        DeleteObject(mask);
    }
    return result;
}

// Reads count bytes from at as a little-endian number, building from the last byte down, so bytes
// 0x34 0x12 give 0x1234. Callers must have checked that at+count is in range.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The image of an ICO file nearest `size` (the smallest not below it, else the largest).
std::string_view ico_image(std::string_view bytes, int size) {
    // An ICO header is six bytes: reserved 0, type 1 and the number of directory entries. Anything
    // else is rejected.
    if (bytes.size() < 6 || little_endian(bytes, 0, 2) != 0 || little_endian(bytes, 2, 2) != 1) {
        return {};
    }
    const std::uint32_t count = little_endian(bytes, 4, 2);
    std::string_view best;
    int best_side = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each 16-byte directory entry follows the header. Its first byte is the width, with 0
        // standing for 256, and it holds the image's byte length at 8 and offset at 12.
        const std::size_t entry = 6 + static_cast<std::size_t>(i) * 16;
        if (entry + 16 > bytes.size()) {
            break;
        }
        int side = static_cast<unsigned char>(bytes[entry]);
        if (side == 0) {
            side = 256;
        }
        const std::uint32_t length = little_endian(bytes, entry + 8, 4);
        const std::uint32_t offset = little_endian(bytes, entry + 12, 4);
        // Entries whose data would run past the end, or are empty, are skipped; comparing against
        // size minus offset avoids overflowing offset + length.
        if (offset > bytes.size() || length > bytes.size() - offset || length == 0) {
            continue;
        }
        // Example for size 32 with entries 16, 48, 32 in that order: 16 is taken first, then 48
        // replaces it because 16 is below 32. Then 32 replaces 48 because it is still at least 32
        // but smaller. With only 16 and 24, 24 wins as the largest.
        const bool better = best.empty() || (best_side < size && side > best_side) ||
                            (side >= size && side < best_side);
        if (better) {
            best = bytes.substr(offset, length);
            best_side = side;
        }
    }
    return best;
}

// Per-button state behind the window property: the window procedure that was replaced, and whether
// the pointer is over the button.
struct HotButton {
    WNDPROC original = nullptr;
    bool hot = false;
};

constexpr const char* kHotProperty = "CardbotHotButton";

LRESULT CALLBACK hot_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // A missing property means the subclass was never attached or is already gone, so
    // DefWindowProcA handles the message.
    auto* state = static_cast<HotButton*>(GetPropA(hwnd, kHotProperty));
    if (state == nullptr) {
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    const WNDPROC original = state->original;
    switch (msg) {
        case WM_MOUSEMOVE:
            // Only the first move after entering asks for WM_MOUSELEAVE and repaints, since the
            // leave request ends once the leave is reported.
            if (!state->hot) {
                state->hot = true;
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            state->hot = false;
            InvalidateRect(hwnd, nullptr, FALSE);
            break;
        case WM_LBUTTONDBLCLK:
            // An owner-drawn button reports a double click as such: here it is a second press.
            msg = WM_LBUTTONDOWN;
            break;
        case WM_NCDESTROY:
            // The original procedure is restored and the property removed before the state is
            // freed. `original` was copied out beforehand, so the final CallWindowProcA does not
            // read freed memory.
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            RemovePropA(hwnd, kHotProperty);
            std::unique_ptr<HotButton>{state};  // owned by the window, which goes now
            break;
        default:
            break;
    }
    return CallWindowProcA(original, hwnd, msg, wp, lp);
}

}  // namespace

// Sizes of zero or less become 9 points. Each size is created once and cached, including the
// stock-font fallback, so deleting a returned handle would leave a dead one in the cache.
HFONT font_for(int points) {
    static std::mutex mutex;
    static std::map<int, HFONT> fonts;
    std::lock_guard lock(mutex);
    if (points <= 0) {
        points = 9;
    }
    auto it = fonts.find(points);
    if (it != fonts.end()) {
        return it->second;
    }
    const std::string face = chinese_face();
    HFONT font = nullptr;
    if (!face.empty()) {
        HDC dc = GetDC(nullptr);
        // A negative height asks for that character height in pixels at the screen's vertical DPI:
        // 9 pt at 96 DPI gives -MulDiv(9, 96, 72) = -12.
        const int height = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ReleaseDC(nullptr, dc);
        font = CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, face.c_str());
    }
    if (font == nullptr) {
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    fonts.emplace(points, font);
    return font;
}

namespace skin {

// Moves each channel amount percent of the way toward white (positive) or black (negative): 200
// with +20 becomes 200 + 55*20/100 = 211, and with -18 becomes 200 - 200*18/100 = 164.
COLORREF shade(COLORREF c, int amount) {
    const auto move = [amount](int v) {
        const int target = amount >= 0 ? 255 : 0;
        return v + (target - v) * std::abs(amount) / 100;
    };
    return RGB(move(GetRValue(c)), move(GetGValue(c)), move(GetBValue(c)));
}

void draw_button(HDC dc, const RECT& area, const std::string& caption, HFONT font,
                 std::optional<COLORREF> back, std::optional<COLORREF> text,
                 std::string_view picture, COLORREF under, const ButtonLook& look) {
    RECT r = area;
    // A name that resolves to an image switches to the picture look: the background gets `under`,
    // the picture is nudged one pixel when pressed, and hover only adds a frame. Otherwise the
    // flat fill is shaded, with disabled taking precedence over pressed, and pressed over hot.
    const Image* image = picture.empty() ? nullptr : picture_image(picture);
    if (image != nullptr) {
        HBRUSH brush = CreateSolidBrush(under);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        RECT inside = r;
        if (look.pressed) {
            OffsetRect(&inside, 1, 1);
        }
        draw_picture(dc, inside, picture);
        if (look.hot && !look.disabled) {
            HBRUSH frame = CreateSolidBrush(shade(kButton, 20));
            FrameRect(dc, &r, frame);
            DeleteObject(frame);
        }
    } else {
        COLORREF fill = back.value_or(kButton);
        if (look.disabled) {
            fill = kDisabled;
        } else if (look.pressed) {
            fill = shade(fill, -18);
        } else if (look.hot) {
            fill = shade(fill, 18);
        }
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        HBRUSH frame = CreateSolidBrush(shade(fill, -22));
        FrameRect(dc, &r, frame);
        DeleteObject(frame);
    }
    if (look.focus && !look.disabled) {
        RECT inner = r;
        InflateRect(&inner, -3, -3);
        // DrawFocusRect draws with XOR using the DC's text and background colours, so they are set
        // to white and black first.
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, RGB(0, 0, 0));
        DrawFocusRect(dc, &inner);
    }
    if (caption.empty()) {
        return;
    }
    HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    // Picture buttons default to kText and flat buttons to kButtonText unless a text colour is
    // given; disabled overrides both.
    COLORREF ink = text.value_or(image != nullptr ? kText : kButtonText);
    if (look.disabled) {
        ink = kDisabledText;
    }
    SetTextColor(dc, ink);
    RECT box = r;
    InflateRect(&box, -2, -1);
    if (look.pressed) {
        OffsetRect(&box, 1, 1);
    }
    // Centred as a whole: the wrapped text's height first.
    RECT measure = box;
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &measure,
              format | DT_CALCRECT);
    // DT_CALCRECT only measures the wrapped height. A 40-pixel box and 26-pixel text put the top 7
    // pixels down, while text taller than the box starts at the top and is clipped at the bottom.
    const auto height = static_cast<int>(measure.bottom - measure.top);
    RECT line = box;
    line.top = box.top + std::max(0, static_cast<int>(box.bottom - box.top - height) / 2);
    line.bottom = std::min<LONG>(box.bottom, line.top + height);
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &line, format);
    if (old_font != nullptr) {
        SelectObject(dc, old_font);
    }
}

void track_hot(HWND button) {
    // A button that already has the property is left alone, so calling track_hot twice does not
    // subclass it twice.
    if (button == nullptr || GetPropA(button, kHotProperty) != nullptr) {
        return;
    }
    auto state = std::make_unique<HotButton>();
    state->original = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(button, GWLP_WNDPROC));
    // Ownership passes to the window only once the property is set. If SetPropA fails, the
    // unique_ptr frees the state and the procedure is not replaced.
    if (SetPropA(button, kHotProperty, state.get())) {
        static_cast<void>(state.release());  // the window owns it (freed on WM_NCDESTROY)
        SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hot_proc));
    }
}

bool is_hot(HWND button) {
    const auto* state = static_cast<const HotButton*>(GetPropA(button, kHotProperty));
    // Buttons never passed to track_hot report false.
    return state != nullptr && state->hot;
}

}  // namespace skin

const Image* picture_image(std::string_view name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Image>, std::less<>> cache;
    std::lock_guard lock(mutex);
    // Cached entries include images that failed to decode: they stay empty and are reported as
    // nullptr without decoding again.
    if (auto it = cache.find(name); it != cache.end()) {
        return it->second->empty() ? nullptr : it->second.get();
    }
    const std::string_view bytes = picture_bytes(name);
    if (bytes.empty()) {
        return nullptr;  // not registered (yet): not remembered
    }
    auto image = std::make_unique<Image>(decode_png(bytes));
    const Image* result = image->empty() ? nullptr : image.get();
    // Returned pointers stay valid because each Image sits in its own unique_ptr and entries are
    // never removed here.
    cache.emplace(std::string(name), std::move(image));
    return result;
}

void draw_picture(HDC dc, const RECT& area, std::string_view name) {
    const Image* image = picture_image(name);
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    if (image == nullptr || w <= 0 || h <= 0) {
        return;
    }
    const SIZE size = fitted(*image, w, h);
    const int x = area.left + (w - size.cx) / 2;
    const int y = area.top + (h - size.cy) / 2;
    // Pictures that fit are blended as they are; larger ones are scaled to the fitted size first
    // and centred by the offsets above.
    if (size.cx == image->width && size.cy == image->height) {
        blit(dc, x, y, *image);
    } else {
        blit(dc, x, y, scale_image(*image, size.cx, size.cy));
    }
}

HICON icon_from_picture(std::string_view name, int size) {
    const std::string_view bytes = picture_bytes(name);
    if (bytes.empty() || size <= 0) {
        return nullptr;
    }
    // PNG data goes through the picture cache. Other bytes are treated as an ICO file, whose
    // chosen entry can itself be a PNG or a classic icon image.
    if (is_png(bytes)) {
        const Image* image = picture_image(name);
        return image != nullptr ? icon_from_image(*image, size) : nullptr;
    }
    const std::string_view entry = ico_image(bytes, size);
    if (entry.empty()) {
        return nullptr;
    }
    if (is_png(entry)) {
        const Image image = decode_png(entry);
        return image.empty() ? nullptr : icon_from_image(image, size);
    }
    std::string copy(entry);  // the call wants writable, aligned memory
    // 0x00030000 is the icon resource format version the call expects, and size x size asks the
    // system for an icon of that size.
    return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(copy.data()),
                                    static_cast<DWORD>(copy.size()), TRUE, 0x00030000, size, size,
                                    LR_DEFAULTCOLOR);
}

}  // namespace ui::win32
