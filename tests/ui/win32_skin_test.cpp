// The Win32 backend's skinned windows under Wine: no caption of the system's, buttons and labels
// pressed on the way down and clicked on the release, pictures drawn from their PNG bytes,
// re-parenting, the caret with Chinese text, dropped files, the boxes with their own buttons,
// the tray icon, and pictures of pop-ups.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/ui/test_window.h"
#include "ui/pictures.h"
#include "ui/win32/png_reader.h"
#include "ui/win32/png_writer.h"
#include "ui/win32/skin.h"
#include "ui/win32/win32_ui.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

void append_be(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

void chunk(std::string& png, const char* type, const std::string& body) {
    append_be(png, static_cast<std::uint32_t>(body.size()));
    std::string typed = std::string(type, 4) + body;
    png += typed;
    append_be(png, static_cast<std::uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// A PNG of 8-bit samples: `rows` each start with their filter byte.
std::string make_png(int width, int height, int colour, const std::string& rows,
                     const std::string& palette = {}, const std::string& transparency = {}) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    append_be(header, static_cast<std::uint32_t>(width));
    append_be(header, static_cast<std::uint32_t>(height));
    header += static_cast<char>(8);
    header += static_cast<char>(colour);
    header.append(3, '\0');
    chunk(png, "IHDR", header);
    if (!palette.empty()) {
        chunk(png, "PLTE", palette);
    }
    if (!transparency.empty()) {
        chunk(png, "tRNS", transparency);
    }
    uLongf size = compressBound(rows.size());
    std::string deflated(size, '\0');
    compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    deflated.resize(size);
    chunk(png, "IDAT", deflated);
    chunk(png, "IEND", "");
    return png;
}

// A PNG of one colour, 0xAARRGGBB.
std::string solid_png(int width, int height, std::uint32_t argb) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        for (int x = 0; x < width; ++x) {
            rows += static_cast<char>((argb >> 16) & 0xFF);
            rows += static_cast<char>((argb >> 8) & 0xFF);
            rows += static_cast<char>(argb & 0xFF);
            rows += static_cast<char>(argb >> 24);
        }
    }
    return make_png(width, height, 6, rows);
}

TEST(Win32Png, DecodesEachColourTypeAndFilter) {
    const std::string s(1, '\0');
    struct Case {
        const char* what;
        std::string png;
        std::vector<std::uint32_t> pixels;
    };
    const std::vector<Case> cases = {
        {"grey", make_png(2, 1, 0, s + "\x10\xF0"), {0xFF101010, 0xFFF0F0F0}},
        {"grey with a transparent value",
         make_png(2, 1, 0, s + "\x10\xF0", {}, std::string("\x00\xF0", 2)),
         {0xFF101010, 0x00F0F0F0}},
        {"grey and alpha", make_png(1, 1, 4, s + "\x80\x40"), {0x40808080}},
        // Sub: each byte adds the one a pixel to the left.
        {"RGB, sub", make_png(2, 1, 2, "\x01\x10\x20\x30\x01\x01\x01"), {0xFF102030, 0xFF112131}},
        {"RGBA, up",
         make_png(1, 2, 6, s + "\x10\x20\x30\x40" + "\x02\x01\x01\x01\x01"),
         {0x40102030, 0x41112131}},
        // Rows filtered with Sub, Up, Average and Paeth in turn.
        {"RGB, every filter",
         make_png(2, 4, 2,
                  "\x01\x10\x20\x30\x05\x06\x07\x02\x01\x02\x03\x40\x50\x60\x03\x08\x10\x18"
                  "\x20\x30\x40\x04\x01\x02\x03\x04\x05\x06"),
         {0xFF102030, 0xFF152637, 0xFF112233, 0xFF557697, 0xFF102131, 0xFF527BA4, 0xFF112334,
          0xFF5680AA}},
        {"palette with transparency",
         make_png(3, 1, 3, s + std::string("\x00\x01\x02", 3),
                  std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF", 9),
                  std::string("\x00\x80", 2)),
         {0x00FF0000, 0x8000FF00, 0xFF0000FF}},
    };
    for (const Case& c : cases) {
        const win32::Image image = win32::decode_png(c.png);
        EXPECT_EQ(image.pixels, c.pixels) << c.what;
    }
    // What it does not read, or a damaged file: nothing.
    const std::string good = solid_png(4, 4, 0xFF123456);
    EXPECT_EQ(win32::decode_png(good).width, 4);
    EXPECT_TRUE(win32::decode_png(good.substr(0, good.size() - 20)).empty());
    EXPECT_TRUE(win32::decode_png("GIF89a").empty());
    EXPECT_TRUE(win32::decode_png(make_png(1, 1, 3, s + "\x05", std::string(3, '\0'))).empty());
    // The screenshots' own encoder is read back.
    const std::vector<std::uint32_t> two = {0x102030, 0xA0B0C0};
    EXPECT_EQ(win32::decode_png(win32::encode_png(2, 1, two)).pixels,
              (std::vector<std::uint32_t>{0xFF102030, 0xFFA0B0C0}));
    // Scaling averages what a pixel covers, weighted by alpha.
    const win32::Image half =
        win32::scale_image(win32::decode_png(make_png(
                               2, 1, 6, s + std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00", 8))),
                           1, 1);
    EXPECT_EQ(half.pixels, (std::vector<std::uint32_t>{0x80FF0000}));
}

// A skinned window with what the console uses: a title strip, a button, a link label, picture
// boxes and a picture button, an edit box, a panel to re-parent into.
WindowDefinition skinned_window() {
    WindowDefinition d;
    d.id = 19;
    d.title = "皮肤窗口";
    d.rect = {60, 60, 420, 300};
    d.skinned = true;
    using K = ControlKind;
    using C = ControlDefinition;
    d.controls = {
        C("标题条", K::PictureBox, "", {0, 0, 420, 30}).with_back_color(rgb(0, 0, 200)),
        C("标题", K::Label, "皮肤窗口的标题", {0, 0, 300, 30}),
        C("按钮", K::Button, "开启", {10, 40, 80, 28}),
        C("链接", K::Label, "进入官网", {100, 44, 80, 20}),
        C("图片框", K::PictureBox, "", {10, 80, 40, 20}).with_picture("测试红.png"),
        C("图片按钮", K::PictureButton, "", {60, 80, 40, 20}).with_picture("测试红.png"),
        C("编辑框", K::Edit, "", {10, 110, 200, 22}),
        C("侧栏", K::PictureBox, "", {220, 80, 150, 100}).with_back_color(rgb(0, 0, 0)),
        C("组合框", K::ComboBox, "", {10, 140, 150, 24}).with_items({{"甲", 1}, {"乙", 2}}),
    };
    for (const char* control : {"按钮", "链接", "图片框", "图片按钮"}) {
        d.bindings.push_back({control, EventKind::Pressed, "log"});
        d.bindings.push_back({control, EventKind::Clicked, "log"});
    }
    d.bindings.push_back({"标题", EventKind::Pressed, "drag"});
    d.bindings.push_back({"", EventKind::FilesDropped, "log"});
    return d;
}

class Win32Skin : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        register_picture("测试红.png", solid_png(20, 10, 0xFFFF0000));
        register_picture("测试蓝.png", solid_png(20, 10, 0x800000FF));
    }
    void SetUp() override {
        backend_ = win32::make_backend(true);
        registry_ = std::make_unique<WindowRegistry>(services_, backend_.get());
        Handlers handlers = testing::logging_handlers(log_);
        handlers["drag"] = [this](Form& form, Event&) {
            log_.push_back("drag");
            form.drag_window();
        };
        form_ = registry_->open(skinned_window(), handlers);
        ASSERT_NE(window(), nullptr);
    }
    void TearDown() override { registry_.reset(); }

    HWND window() const { return win32::window_handle(*form_); }
    HWND h(const char* name) const { return win32::control_handle(*form_, name); }
    Log take_log() { return std::exchange(log_, {}); }
    // The colour the window shows at a point of a control's client area.
    std::uint32_t pixel(const char* control, int x, int y) {
        POINT at{x, y};
        ClientToScreen(h(control), &at);
        RECT frame;
        GetWindowRect(window(), &frame);
        const win32::Picture picture = win32::capture(*form_);
        return picture.pixels.at(static_cast<std::size_t>(at.y - frame.top) * picture.width +
                                 static_cast<std::size_t>(at.x - frame.left));
    }

    NullServices services_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<WindowRegistry> registry_;
    std::shared_ptr<Form> form_;
    Log log_;
};

constexpr std::uint32_t kSkinBackground = 0xF6F8FB;  // skin::kBackground as 0xRRGGBB

TEST_F(Win32Skin, HasNoCaptionOfTheSystemAndDrawsItsButtons) {
    const auto style = static_cast<DWORD>(GetWindowLongA(window(), GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongA(window(), GWL_EXSTYLE));
    EXPECT_EQ(style & WS_CAPTION, 0u);
    EXPECT_EQ(style & WS_THICKFRAME, 0u);
    EXPECT_NE(style & WS_POPUP, 0u);
    EXPECT_NE(ex_style & WS_EX_APPWINDOW, 0u);  // still in the taskbar
    RECT client;
    GetClientRect(window(), &client);
    EXPECT_EQ(client.right, 420);  // no frame: the client is the whole window
    EXPECT_EQ(client.bottom, 300);
    EXPECT_EQ(GetWindowLongA(h("按钮"), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    // A label shows what lies beneath it: the title strip's colour around its text, also after
    // its text changed; elsewhere the skin's background.
    EXPECT_EQ(pixel("标题", 290, 25), 0x0000C8u);
    form_->set_text("标题", "新的标题");
    EXPECT_EQ(pixel("标题", 290, 25), 0x0000C8u);
    EXPECT_EQ(pixel("链接", 78, 18), kSkinBackground);

    // A window that is not skinned keeps the system's caption.
    WindowDefinition plain = skinned_window();
    plain.title = "普通窗口";
    plain.skinned = false;
    auto other = registry_->open(plain, {});
    HWND plain_window = win32::window_handle(*other);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(plain_window, GWL_STYLE)) & WS_CAPTION,
              static_cast<DWORD>(WS_CAPTION));
    EXPECT_EQ(GetWindowLongA(win32::control_handle(*other, "按钮"), GWL_STYLE) & BS_TYPEMASK,
              BS_PUSHBUTTON);
}

TEST_F(Win32Skin, PressedWhenTheButtonGoesDownClickedOnTheReleaseOverIt) {
    struct Case {
        const char* control;
        POINT up;        // where the button is released, in the control
        Log after_down;  // what the press raised
        Log after_up;    // what the release raised
    };
    const std::vector<Case> cases = {
        {"按钮", {10, 10}, {"按钮:pressed"}, {"按钮:clicked"}},
        {"按钮", {-50, 10}, {"按钮:pressed"}, {}},  // released beside it
        {"链接", {5, 5}, {"链接:pressed"}, {"链接:clicked"}},
        {"链接", {5, 200}, {"链接:pressed"}, {}},
        {"图片框", {5, 5}, {"图片框:pressed"}, {"图片框:clicked"}},
        {"图片按钮", {5, 5}, {"图片按钮:pressed"}, {"图片按钮:clicked"}},
    };
    for (const Case& c : cases) {
        HWND control = h(c.control);
        SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        EXPECT_EQ(take_log(), c.after_down) << c.control;
        SendMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(c.up.x, c.up.y));
        EXPECT_EQ(take_log(), c.after_up) << c.control << " up at " << c.up.x << "," << c.up.y;
    }
    // The title strip moves the window only while the button is held: a press sent by code has
    // none, and returns at once.
    SendMessageA(h("标题"), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(h("标题"), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(take_log(), (Log{"drag"}));
    // A quick second click (a double click to the system) is a second press and click.
    HWND button = h("按钮");
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    SendMessageA(button, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // The keyboard clicks without a mouse press: both events on the release of the space bar.
    SetFocus(button);
    SendMessageA(button, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(button, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(take_log(), (Log{"按钮:pressed", "按钮:clicked", "按钮:pressed", "按钮:clicked",
                               "按钮:pressed", "按钮:clicked"}));
}

TEST_F(Win32Skin, APressThatClosesTheWindowEndsThere) {
    WindowDefinition d = skinned_window();
    d.title = "按下关闭";
    d.bindings = {{"按钮", EventKind::Pressed, "close"}, {"按钮", EventKind::Clicked, "log"}};
    Log log;
    Handlers handlers = testing::logging_handlers(log);
    handlers["close"] = [](Form& form, Event&) { form.destroy(); };
    auto closing = registry_->open(d, handlers);
    HWND button = win32::control_handle(*closing, "按钮");
    HWND closing_window = win32::window_handle(*closing);
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(closing->is_open());
    EXPECT_FALSE(IsWindow(closing_window));
    EXPECT_TRUE(log.empty());
}

TEST_F(Win32Skin, PicturesShowTheirPngOverTheBackground) {
    // The 20 x 10 picture centred in the 40 x 20 box; around it the window's background.
    EXPECT_EQ(pixel("图片框", 20, 10), 0xFF0000u);
    EXPECT_EQ(pixel("图片框", 2, 2), kSkinBackground);
    EXPECT_EQ(pixel("图片按钮", 20, 10), 0xFF0000u);
    // Half transparent blue over the background.
    form_->set_picture("图片框", "测试蓝.png");
    const std::uint32_t blended = pixel("图片框", 20, 10);
    EXPECT_NEAR(static_cast<int>(blended >> 16), (0xF6 * 127 + 127) / 255, 1);
    EXPECT_NEAR(static_cast<int>(blended & 0xFF), (255 * 128 + 0xFB * 127 + 127) / 255, 1);
    // A picture larger than the box is scaled down into it; a missing one draws nothing.
    register_picture("测试大.png", solid_png(200, 100, 0xFF00FF00));
    form_->set_picture("图片框", "测试大.png");
    EXPECT_EQ(pixel("图片框", 1, 1), 0x00FF00u);
    form_->set_picture("图片框", "没有这张.png");
    EXPECT_EQ(pixel("图片框", 20, 10), kSkinBackground);
}

TEST_F(Win32Skin, ReparentingMovesTheRealControlAndItStillClicks) {
    form_->set_parent("按钮", "侧栏", {5, 42, 80, 28});
    HWND button = h("按钮");
    EXPECT_EQ(GetParent(button), h("侧栏"));
    RECT r;
    GetWindowRect(button, &r);
    MapWindowPoints(HWND_DESKTOP, h("侧栏"), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 42);
    EXPECT_TRUE(IsWindowVisible(button));
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(take_log(), (Log{"按钮:pressed", "按钮:clicked"}));
    // Inside the black side panel it is drawn over the panel's colour.
    form_->set_parent("图片按钮", "侧栏", {60, 0, 40, 20});
    EXPECT_EQ(pixel("图片按钮", 2, 2), 0x000000u);
}

TEST_F(Win32Skin, CaretRoundTripsInGbkOffsetsAndTypingLandsThere) {
    HWND edit = h("编辑框");
    form_->set_text("编辑框", "中文abc");
    EXPECT_EQ(form_->caret("编辑框"), 7);  // the end after a text set by code
    for (int at : {0, 2, 4, 5, 7}) {
        form_->set_caret("编辑框", at);
        EXPECT_EQ(form_->caret("编辑框"), at);
    }
    form_->set_caret("编辑框", 4);  // behind 文
    SendMessageA(edit, WM_CHAR, 'Z', 0);
    EXPECT_EQ(form_->text("编辑框"), "中文Zabc");
    EXPECT_EQ(form_->caret("编辑框"), 5);
    form_->insert_at_caret("编辑框", "[卡密]");
    EXPECT_EQ(form_->text("编辑框"), "中文Z[卡密]abc");
    char shown[64] = {};
    GetWindowTextA(edit, shown, sizeof shown);
    EXPECT_STREQ(shown, "中文Z[卡密]abc");
    EXPECT_EQ(form_->caret("编辑框"), 11);
    SendMessageA(edit, WM_CHAR, 'Y', 0);
    EXPECT_EQ(form_->text("编辑框"), "中文Z[卡密]Yabc");
}

HGLOBAL make_drop(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& p : paths) {
        list += p;
        list += '\0';
    }
    list += '\0';
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(memory);
    return memory;
}

TEST_F(Win32Skin, DroppedFilesReachTheWindowThatTakesThem) {
    const std::vector<std::string> paths = {"C:\\卡密\\月卡.txt", "D:\\codes.txt"};
    EXPECT_EQ(GetWindowLongA(window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    SendMessageA(window(), WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop(paths)), 0);
    EXPECT_TRUE(take_log().empty());  // it takes none yet
    form_->set_accepts_files(true);
    EXPECT_NE(GetWindowLongA(window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    SendMessageA(window(), WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop(paths)), 0);
    EXPECT_EQ(take_log(), (Log{"window:files_dropped"}));
    EXPECT_EQ(form_->dropped_files(), paths);
}

TEST_F(Win32Skin, ShownStateAndDropDownReachTheWindow) {
    form_->set_window_visible(false);
    EXPECT_FALSE(IsWindowVisible(window()));
    form_->set_window_visible(true);
    EXPECT_TRUE(IsWindowVisible(window()));
    form_->set_dropped_down("组合框", true);
    EXPECT_TRUE(SendMessageA(h("组合框"), CB_GETDROPPEDSTATE, 0, 0));
    form_->set_dropped_down("组合框", false);
    EXPECT_FALSE(SendMessageA(h("组合框"), CB_GETDROPPEDSTATE, 0, 0));
    // The user closes the list the code dropped down: the code can drop it down again.
    form_->set_dropped_down("组合框", true);
    SendMessageA(h("组合框"), CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_FALSE(form_->control("组合框").dropped_down);
    form_->set_dropped_down("组合框", true);
    EXPECT_TRUE(SendMessageA(h("组合框"), CB_GETDROPPEDSTATE, 0, 0));
    form_->set_dropped_down("组合框", false);
}

// A shown box of this process with that class and title; null when none.
HWND own_box(const std::string& title) {
    for (HWND w = FindWindowExA(nullptr, nullptr, "CardbotChoiceBox", title.c_str()); w != nullptr;
         w = FindWindowExA(nullptr, w, "CardbotChoiceBox", title.c_str())) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w)) {
            return w;
        }
    }
    return nullptr;
}

// From another thread, once the box with `title` shows: `act` on it.
std::thread on_box(std::string title, std::function<void(HWND)> act) {
    return std::thread([title = std::move(title), act = std::move(act)] {
        for (int i = 0; i < 3000; ++i) {  // a watchdog, not a measure
            if (HWND box = own_box(title)) {
                act(box);
                return;
            }
            Sleep(10);
        }
    });
}

void press(HWND box, const char* caption) {
    HWND button = FindWindowExA(box, nullptr, "Button", caption);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

TEST(Win32Boxes, ChoiceBoxAnswersItsButtonsAndZeroOtherwise) {
    register_picture("测试红.png", solid_png(20, 10, 0xFFFF0000));
    std::unique_ptr<Services> services = win32::make_services();
    const ChoiceRequest request{
        "注意", "测试红.png", "开启 图灵 后将无法转账直接发卡\r\n是否开启？", {"取消", "开启"}};
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        int expected;
    };
    const std::vector<Case> cases = {
        {"the second button", [](HWND box) { press(box, "开启"); }, 2},
        {"the first button", [](HWND box) { press(box, "取消"); }, 1},
        {"the close button", [](HWND box) { press(box, "\xA1\xC1"); }, 0},
        {"Escape", [](HWND box) { PostMessageA(box, WM_COMMAND, IDCANCEL, 0); }, 0},
        {"closed", [](HWND box) { PostMessageA(box, WM_CLOSE, 0, 0); }, 0},
    };
    for (const Case& c : cases) {
        std::thread answer = on_box("注意", c.act);
        EXPECT_EQ(services->choice_box(request), c.expected) << c.what;
        answer.join();
    }
    // Nobody answers: it closes by itself.
    ChoiceRequest closing{"保存失败", "", "请设置卡密名称", {"确定"}, 50};
    EXPECT_EQ(services->choice_box(closing), 0);
}

TEST(Win32Boxes, PromptBoxKeepsToItsLengthAndReturnsTheText) {
    std::unique_ptr<Services> services = win32::make_services();
    const PromptRequest request{"", "", "请输入图灵 KEY", {"申请", "确定"}, "ab", 5};
    // Typed: the box takes characters (Chinese ones count one each) up to five.
    std::thread answer = on_box("", [](HWND box) {
        HWND edit = FindWindowExA(box, nullptr, "Edit", nullptr);
        SendMessageW(edit, EM_SETSEL, 2, 2);
        for (wchar_t ch : std::wstring(L"\u4e2d\u6587xyz")) {
            SendMessageW(edit, WM_CHAR, ch, 0);
        }
        press(box, "确定");
    });
    const PromptAnswer typed = services->prompt_box(request);
    answer.join();
    EXPECT_EQ(typed.button, 2);
    EXPECT_EQ(typed.text, "ab中文x");
    // An initial text longer than the box takes is cut; closing keeps the text as it stood.
    PromptRequest longer = request;
    longer.initial = "1234567";
    answer = on_box("", [](HWND box) { PostMessageA(box, WM_CLOSE, 0, 0); });
    const PromptAnswer closed = services->prompt_box(longer);
    answer.join();
    EXPECT_EQ(closed.button, 0);
    EXPECT_EQ(closed.text, "12345");
}

TEST(Win32Boxes, PopUpsArePicturedAndDismissed) {
    std::unique_ptr<Services> services = win32::make_services();
    const std::string path = "ui_win32_popup_" + std::to_string(GetCurrentProcessId()) + ".png";
    std::string answer;
    struct Case {
        const char* what;
        std::function<std::string()> show;  // the answer, as text
        std::string dismissed;
    };
    const std::vector<Case> cases = {
        {"box with buttons",
         [&] {
             return std::to_string(
                 services->choice_box({"注意", "", "是否开启？", {"取消", "开启"}}));
         },
         "0"},
        {"input box with buttons",
         [&] {
             return std::to_string(
                 services->prompt_box({"", "", "请输入", {"确定"}, "", 0}).button);
         },
         "0"},
        {"menu",
         [&] {
             return std::to_string(
                 services->popup_menu({"重登机器人", "自动收款", kMenuSeparator, "退出"}));
         },
         "-1"},
        {"message box",
         [&] {
             return std::to_string(static_cast<int>(
                 services->message_box({"保存成功", MessageButtons::YesNo, "提示"})));
         },
         std::to_string(static_cast<int>(MessageAnswer::Cancel))},
        {"input box",
         [&] {
             return services->input_box({"请输入：", "输入", "旧"}).value_or("(none)");
         },
         "(none)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32::screenshot_popup(path, [&] { answer = c.show(); }), "") << c.what;
        EXPECT_EQ(answer, c.dismissed) << c.what;
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::remove(path.c_str());
        const win32::Image image = win32::decode_png(bytes);
        EXPECT_GT(image.width, 40) << c.what;
        EXPECT_GT(image.height, 40) << c.what;
    }
    EXPECT_NE(win32::screenshot_popup(path, [] {}), "");  // nothing shown: the reason
}

TEST(Win32Tray, RaisesTheEventsOfItsMessagesWhilePut) {
    register_picture("测试图标.png", solid_png(128, 128, 0xFF2080FF));
    std::unique_ptr<TrayIcon> tray = win32::make_tray_icon();
    std::vector<int> kinds;
    tray->put("测试图标.png", "Tarvi Nuv  单机 显示/隐藏",
              [&](int kind) { kinds.push_back(kind); });
    HWND window = win32::tray_window(*tray);
    ASSERT_NE(window, nullptr);
    for (UINT mouse : {WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONUP, WM_MOUSEMOVE}) {
        SendMessageA(window, win32::kTrayMessage, 1, static_cast<LPARAM>(mouse));
    }
    EXPECT_EQ(kinds, (std::vector<int>{kTrayClick, kTrayDoubleClick, kTrayMenu}));
    tray->remove();
    EXPECT_FALSE(tray->shown());
    SendMessageA(window, win32::kTrayMessage, 1, WM_LBUTTONUP);
    EXPECT_EQ(kinds.size(), 3u);
    EXPECT_EQ(tray->tip(), "Tarvi Nuv  单机 显示/隐藏");
}

void append_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// An ICO of one image `side` pixels square.
std::string make_ico(int side, const std::string& image) {
    std::string ico("\0\0\1\0\1\0", 6);
    ico += static_cast<char>(side);
    ico += static_cast<char>(side);
    ico += std::string("\0\0\1\0\x20\0", 6);
    append_le(ico, static_cast<std::uint32_t>(image.size()), 4);
    append_le(ico, 22, 4);
    return ico + image;
}

TEST(Win32Tray, IconsComeFromPngAndIcoPictures) {
    // ICO images as PNG (the large sizes) and as a 32-bit bitmap with its mask.
    std::string image;
    for (std::uint32_t v : {40u, 16u, 32u}) {  // header size, width, height (colour and mask)
        append_le(image, v, 4);
    }
    append_le(image, 1, 2);   // planes
    append_le(image, 32, 2);  // bits per pixel
    image.append(24, '\0');
    for (int i = 0; i < 16 * 16; ++i) {
        append_le(image, 0xFF00A000, 4);
    }
    image.append(16 * 4, '\0');  // the mask: every pixel shown
    register_picture("测试位图.ico", make_ico(16, image));
    register_picture("测试.ico", make_ico(32, solid_png(32, 32, 0xFF00A000)));
    register_picture("测试图标.png", solid_png(128, 128, 0xFF2080FF));
    for (const char* name : {"测试位图.ico", "测试.ico", "测试图标.png"}) {
        HICON icon = win32::icon_from_picture(name, 16);
        ASSERT_NE(icon, nullptr) << name;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, 16) << name;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    EXPECT_EQ(win32::icon_from_picture("没有", 16), nullptr);
}

}  // namespace
}  // namespace ui
