// Edit boxes in the Win32 view: the model's text as the box shows it (line breaks of a
// multi-line box), the caret both ways, and what the user types.
#include "ui/win32/win32_view.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "common/gbk_text.h"
#include "ui/win32/win32_ui.h"

namespace ui::win32 {
namespace {

// What an edit box shows of the model's text: the model's line breaks are "\r\n", and a lone
// "\n" in a multi-line box would show as a box, so it shows as a line break.
std::string shown_text(const ControlState& c) {
    if (!c.multi_line) {
        return c.text;
    }
    std::string text;
    text.reserve(c.text.size());
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        const char ch = c.text[i];
        if (ch == '\n' && (i == 0 || c.text[i - 1] != '\r')) {
            text.push_back('\r');
        }
        text.push_back(ch);
    }
    return text;
}

bool added_return(const ControlState& c, std::size_t i) {
    return c.multi_line && c.text[i] == '\n' && (i == 0 || c.text[i - 1] != '\r');
}

// A byte offset of the model's text in what the box shows.
std::size_t shown_offset(const ControlState& c, std::size_t offset) {
    std::size_t shown = offset;
    for (std::size_t i = 0; i < offset && i < c.text.size(); ++i) {
        shown += added_return(c, i) ? 1 : 0;
    }
    return shown;
}

// A byte offset of what the box shows (`shown`) in the model's text; when the box no longer
// shows the model's text (the user typed, the model not told yet), the box's own offset.
std::size_t model_offset(const ControlState& c, const std::string& shown, std::size_t offset) {
    if (shown != shown_text(c)) {
        return std::min(offset, shown.size());
    }
    std::size_t s = 0;
    for (std::size_t i = 0; i < c.text.size(); ++i) {
        const std::size_t next = s + (added_return(c, i) ? 2 : 1);
        if (s >= offset || next > offset) {
            return s >= offset ? i : i + 1;
        }
        s = next;
    }
    return c.text.size();
}

// Characters (GBK) in the first `bytes` bytes of `text`.
std::size_t char_count(std::string_view text, std::size_t bytes) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); i += gbk::char_length(text, i)) {
        ++chars;
    }
    return chars;
}

// The byte offset of the character `chars` of `text` (its end when it has fewer).
std::size_t byte_of_char(std::string_view text, std::size_t chars) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < chars && i < text.size(); ++n) {
        i += gbk::char_length(text, i);
    }
    return std::min(i, text.size());
}

// Whether this system's ANSI edit box counts its caret and selection in bytes of the code page
// (as Windows keeps an ANSI box's text) or in characters (as a box that keeps Unicode does):
// asked once of a hidden box holding one double-byte character.
bool edit_counts_bytes() {
    static const bool bytes = [] {
        HWND probe = CreateWindowExA(0, "EDIT", "\xD6\xD0", WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr, module_instance(), nullptr);
        if (probe == nullptr) {
            return true;
        }
        SendMessageA(probe, EM_SETSEL, 0, -1);
        DWORD start = 0;
        DWORD end = 0;
        SendMessageA(probe, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        DestroyWindow(probe);
        return end == 2;
    }();
    return bytes;
}

std::string window_text(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
    return text;
}

class EditKind : public KindView {
  public:
    Creation creation(const Win32View&, const ControlState& c) const override {
        Creation s;
        s.window_class = "EDIT";
        s.style = WS_TABSTOP | ES_AUTOHSCROLL;
        s.ex_style = WS_EX_CLIENTEDGE;
        s.caption = false;  // the text follows as the box shows it
        if (c.multi_line) {
            s.style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
            s.style &= ~static_cast<DWORD>(ES_AUTOHSCROLL);
        }
        if (c.read_only) {
            s.style |= ES_READONLY;
        }
        if (c.password) {
            s.style |= ES_PASSWORD;
        }
        return s;
    }
    void fill(Win32View& view, const ControlState& c, ControlWindow& w) const override {
        SendMessageA(w.hwnd, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
        apply_text(view, c, w);
    }
    void apply(Win32View& view, const ControlState& c, ControlWindow& w, Change what,
               int) const override {
        if (what == Change::Title || what == Change::Text) {
            apply_text(view, c, w);
        } else if (what == Change::Caret) {
            apply_caret(c, w);
        }
    }
    std::optional<HBRUSH> color(Win32View&, const ControlState& c, HDC dc, HWND) const override {
        return field_color(c, dc);
    }
    int caret(Win32View&, const ControlState& c, ControlWindow& w) const override {
        DWORD start = 0;
        DWORD end = 0;
        SendMessageA(w.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        const std::string shown = window_text(w.hwnd);
        const std::size_t byte = edit_counts_bytes() ? std::min<std::size_t>(end, shown.size())
                                                     : byte_of_char(shown, end);
        return static_cast<int>(model_offset(c, shown, byte));
    }
    void command(Win32View& view, ControlWindow& w, int code) const override {
        if (code == EN_CHANGE) {
            view.form().user_type(w.name, window_text(w.hwnd), Echo::None);
        } else if (code == EN_SETFOCUS) {
            view.form().user_focus(w.name, Echo::None);
        } else if (code == EN_KILLFOCUS) {
            view.form().user_leave(w.name, Echo::None);
        }
    }

  private:
    static void apply_text(Win32View& view, const ControlState& c, ControlWindow& w) {
        SetWindowTextA(w.hwnd, shown_text(c).c_str());
        // The caret where the model has it (at the end unless code placed it), so that an
        // insertion at the caret lands where it does headless.
        if (view.skinned() || c.caret >= 0) {
            apply_caret(c, w);
        }
    }
    static void apply_caret(const ControlState& c, ControlWindow& w) {
        const int size = static_cast<int>(c.text.size());
        const int at = c.caret < 0 || c.caret > size ? size : c.caret;
        const std::string shown = shown_text(c);
        const std::size_t byte = shown_offset(c, static_cast<std::size_t>(at));
        const auto unit = static_cast<WPARAM>(edit_counts_bytes() ? byte : char_count(shown, byte));
        SendMessageA(w.hwnd, EM_SETSEL, unit, static_cast<LPARAM>(unit));
        SendMessageA(w.hwnd, EM_SCROLLCARET, 0, 0);
    }
};

}  // namespace

std::optional<HBRUSH> field_color(const ControlState& c, HDC dc) {
    // A field keeps the system's colours unless it was given a text colour; then its background
    // is the system's too (the face colour while it is read-only).
    if (!c.text_color) {
        return static_cast<HBRUSH>(nullptr);
    }
    SetBkColor(dc, GetSysColor(c.read_only ? COLOR_BTNFACE : COLOR_WINDOW));
    return GetSysColorBrush(c.read_only ? COLOR_BTNFACE : COLOR_WINDOW);
}

const KindView& edit_kind() {
    static const EditKind kind;
    return kind;
}

}  // namespace ui::win32
