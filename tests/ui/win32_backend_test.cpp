// The Win32 backend under Wine: the model's changes reach the real controls, input on the real
// controls reaches the model as user events, GBK round-trips, the list sort over LVM messages
// gives the model's order, screenshots show the window.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "tests/ui/test_window.h"
#include "tests/ui/win32_test_window.h"
#include "ui/platform_ui.h"
#include "ui/win32/list_view_control.h"
#include "ui/win32/png_writer.h"
#include "ui/win32/win32_ui.h"

namespace ui {
namespace {

using Log = std::vector<std::string>;

std::string window_text(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
    return text;
}

std::string class_of(HWND hwnd) {
    char name[64] = {};
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string cell_text(HWND list, int row, int column) {
    std::string buffer(4096, '\0');
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const auto n = SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                                reinterpret_cast<LPARAM>(&item));
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

int list_next(HWND list, int from, UINT flags) {
    return static_cast<int>(
        SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(from), MAKELPARAM(flags, 0)));
}

void set_list_state(HWND list, int row, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A press of the left button on the check box of a list's row (found by the list's hit test).
void press_check_box(HWND list, int row) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    const int y = (r.top + r.bottom) / 2;
    for (int x = r.left; x < r.left + 40; ++x) {
        LVHITTESTINFO hit{};
        hit.pt = {x, y};
        if (SendMessageA(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
            (hit.flags & LVHT_ONITEMSTATEICON) != 0) {
            SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            return;
        }
    }
    ADD_FAILURE() << "row " << row << " shows no check box";
}

// A control's place inside its parent's client area.
RECT place(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

class Win32Window : public ::testing::Test {
  protected:
    void SetUp() override {
        backend_ = win32::make_backend(true);  // no live timers: the tests stay deterministic
        registry_ = std::make_unique<WindowRegistry>(services_, backend_.get());
        form_ = registry_->open(testing::win32_test_window(), testing::logging_handlers(log_));
        ASSERT_NE(win32::window_handle(*form_), nullptr);
    }
    void TearDown() override { registry_.reset(); }

    HWND h(const char* name) const { return win32::control_handle(*form_, name); }
    // Sends a notification as the control itself would.
    void command(const char* name, int code) {
        HWND control = h(name);
        SendMessageA(GetParent(control), WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(control), static_cast<WORD>(code)),
                     reinterpret_cast<LPARAM>(control));
    }
    void notify(const char* name, UINT code, int item = -1, int sub_item = 0) {
        HWND control = h(name);
        NMITEMACTIVATE n{};
        n.hdr.hwndFrom = control;
        n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
        n.hdr.code = code;
        n.iItem = item;
        n.iSubItem = sub_item;
        SendMessageA(GetParent(control), WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
    }
    Log take_log() { return std::exchange(log_, {}); }

    NullServices services_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<WindowRegistry> registry_;
    std::shared_ptr<Form> form_;
    Log log_;
};

TEST_F(Win32Window, BuildsTheWindowAndEveryControlFromTheTable) {
    HWND window = win32::window_handle(*form_);
    EXPECT_EQ(window_text(window), "控件窗口");
    RECT outer;
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, 540);
    EXPECT_EQ(outer.bottom - outer.top, 440);

    const std::vector<std::pair<const char*, const char*>> classes = {
        {"按钮", "Button"},
        {"图片按钮", "Button"},
        {"标签", "Static"},
        {"编辑框", "Edit"},
        {"选择框", "Button"},
        {"组合框", "ComboBox"},
        {"列表", "SysListView32"},
        {"选择夹", "SysTabControl32"},
        {"面板", "CardbotPanel"},
        {"分组框", "Button"},
        {"图片框", "Static"},
        {"滚动条", "ScrollBar"},
        {"进度条", "msctls_progress32"},
        {"列表框", "ListBox"},
        {"清单", "SysListView32"},
    };
    for (const auto& [name, expected] : classes) {
        ASSERT_NE(h(name), nullptr) << name;
        EXPECT_STREQ(class_of(h(name)).c_str(), expected) << name;
    }
    EXPECT_EQ(h("时钟"), nullptr);
    EXPECT_EQ(h("提示"), nullptr);

    // Captions, places inside the parent, parents, and what the table says at the start.
    EXPECT_EQ(window_text(h("按钮")), "确定");
    EXPECT_EQ(window_text(h("编辑框")), "初始");
    EXPECT_EQ(window_text(h("多行")), "第一行\r\n第二行");
    const RECT button = place(h("按钮"));
    EXPECT_EQ(button.left, 10);
    EXPECT_EQ(button.top, 10);
    EXPECT_EQ(button.right - button.left, 80);
    EXPECT_EQ(GetParent(h("面板按钮")), h("面板"));
    EXPECT_EQ(GetParent(h("分组选择")), h("分组框"));
    EXPECT_EQ(GetParent(h("页按钮")), h("选择夹"));
    EXPECT_TRUE(IsWindowVisible(h("页标签")));
    EXPECT_FALSE(IsWindowVisible(h("页按钮")));  // its page is not current
    EXPECT_EQ(SendMessageA(h("组合框"), CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(h("组合框"), CB_GETITEMDATA, 1, 0), 2);
    EXPECT_EQ(SendMessageA(h("进度条"), PBM_GETPOS, 0, 0), 40);
    EXPECT_EQ(SendMessageA(h("清单"), LVM_GETITEMCOUNT, 0, 0), 2);
    HWND header = reinterpret_cast<HWND>(SendMessageA(h("列表"), LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 3);
    // Later rows of the table lie above earlier ones.
    bool panel_seen = false;
    for (HWND w = GetWindow(window, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == h("面板")) {
            panel_seen = true;
        }
        EXPECT_FALSE(w == h("按钮") && !panel_seen) << "the first row lies above a later one";
    }
}

TEST_F(Win32Window, ModelChangesReachTheRealControls) {
    Form& f = *form_;
    f.set_title("新标题");
    EXPECT_EQ(window_text(win32::window_handle(f)), "新标题");
    f.set_text("标签", "已载入");
    EXPECT_EQ(window_text(h("标签")), "已载入");
    f.set_text("编辑框", "代码写入");
    EXPECT_EQ(window_text(h("编辑框")), "代码写入");
    f.set_text("多行", "甲\n乙");  // a lone line feed shows as a line break
    EXPECT_EQ(window_text(h("多行")), "甲\r\n乙");
    f.set_checked("选择框", true);
    EXPECT_EQ(SendMessageA(h("选择框"), BM_GETCHECK, 0, 0), BST_CHECKED);
    f.set_current_item("组合框", 2);
    EXPECT_EQ(SendMessageA(h("组合框"), CB_GETCURSEL, 0, 0), 2);
    f.set_items("列表框", {{"东"}, {"西"}});
    EXPECT_EQ(SendMessageA(h("列表框"), LB_GETCOUNT, 0, 0), 2);
    f.set_current_item("列表框", 1);
    EXPECT_EQ(SendMessageA(h("列表框"), LB_GETCURSEL, 0, 0), 1);
    f.set_item_checked("清单", 1, true);
    EXPECT_EQ(SendMessageA(h("清单"), LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
              INDEXTOSTATEIMAGEMASK(2));
    f.set_position("滚动条", 37);
    EXPECT_EQ(GetScrollPos(h("滚动条"), SB_CTL), 37);
    f.set_position("进度条", 90);
    EXPECT_EQ(SendMessageA(h("进度条"), PBM_GETPOS, 0, 0), 90);
    f.set_enabled("按钮", false);
    EXPECT_FALSE(IsWindowEnabled(h("按钮")));
    f.set_visible("标签", false);
    EXPECT_FALSE(IsWindowVisible(h("标签")));
    f.set_rect("面板", {5, 250, 210, 70});
    const RECT panel = place(h("面板"));
    EXPECT_EQ(panel.left, 5);
    EXPECT_EQ(panel.top, 250);
    EXPECT_EQ(panel.bottom - panel.top, 70);

    // Pages: only the current page's children show.
    f.set_page("选择夹", 1);
    EXPECT_EQ(SendMessageA(h("选择夹"), TCM_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(IsWindowVisible(h("页按钮")));
    EXPECT_FALSE(IsWindowVisible(h("页标签")));

    // List rows, cells, deletion and the current row.
    HWND list = h("列表");
    f.set_rows("列表", testing::win32_test_rows());
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 5);
    EXPECT_EQ(cell_text(list, 1, 1), "周卡");
    f.set_cell("列表", 1, 2, "25");
    EXPECT_EQ(cell_text(list, 1, 2), "25");
    f.insert_row("列表", 0, ListRow({"0", "新卡"}));
    EXPECT_EQ(cell_text(list, 0, 1), "新卡");
    EXPECT_EQ(cell_text(list, 0, 2), "");
    f.delete_row("列表", 2);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 5);
    EXPECT_EQ(cell_text(list, 2, 1), "季卡");
    f.set_current_row("列表", 3);
    EXPECT_EQ(list_next(list, -1, LVNI_FOCUSED), 3);
    EXPECT_EQ(list_next(list, -1, LVNI_SELECTED), 3);
    EXPECT_EQ(list_next(list, 3, LVNI_SELECTED), -1);

    // What code changes raise is the model's business alone: the edit's EN_CHANGE and the list's
    // LVN_ITEMCHANGED caused by applying them are no user input.
    EXPECT_EQ(take_log(), (Log{"编辑框:content_changed", "选择夹:page_changed:1",
                               "列表:current_row_changed:3"}));
}

TEST_F(Win32Window, InputOnTheRealControlsReachesTheModel) {
    Form& f = *form_;
    f.set_rows("列表", testing::win32_test_rows());
    take_log();

    SendMessageA(h("按钮"), BM_CLICK, 0, 0);
    SendMessageA(h("选择框"), BM_CLICK, 0, 0);
    EXPECT_TRUE(f.checked("选择框"));
    SendMessageA(h("编辑框"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("键入"));
    EXPECT_EQ(f.text("编辑框"), "键入");
    SendMessageA(h("组合框"), CB_SETCURSEL, 1, 0);
    command("组合框", CBN_SELCHANGE);
    EXPECT_EQ(f.text("组合框"), "乙");
    SendMessageA(h("列表框"), LB_SETCURSEL, 2, 0);
    command("列表框", LBN_SELCHANGE);
    EXPECT_EQ(f.control("列表框").current_item, 2);
    EXPECT_EQ(take_log(),
              (Log{"按钮:pressed", "按钮:clicked", "选择框:clicked", "编辑框:content_changed",
                   "组合框:item_chosen:1", "列表框:item_chosen:2"}));

    // The list: the selection moving without a mouse press (as the keyboard moves it: the row
    // gets selected and focused) is no row click.
    HWND list = h("列表");
    set_list_state(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(f.current_row("列表"), 2);
    set_list_state(list, 4, LVIS_SELECTED, LVIS_SELECTED);  // Ctrl+Space adds a row
    EXPECT_EQ(f.control("列表").selected, (std::vector<int>{2, 4}));
    notify("列表", NM_RCLICK, 4);  // on a selected row: the selection stays
    EXPECT_EQ(f.control("列表").selected, (std::vector<int>{2, 4}));
    notify("列表", LVN_COLUMNCLICK, -1, 1);
    notify("列表", NM_DBLCLK, 2);
    press_check_box(list, 1);
    EXPECT_EQ(f.control("列表").rows[1].state, 1);
    set_list_state(h("清单"), 0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
    EXPECT_TRUE(f.control("清单").item_checks[0]);
    EXPECT_EQ(take_log(),
              (Log{"列表:current_row_changed:2", "列表:right_clicked:4", "列表:header_clicked:1",
                   "列表:row_clicked:2", "列表:double_clicked:2", "列表:item_checked:1",
                   "清单:item_checked:0"}));

    // Tab page, scroll bar, focus, and the close box.
    SendMessageA(h("选择夹"), TCM_SETCURSEL, 1, 0);
    notify("选择夹", TCN_SELCHANGE);
    EXPECT_EQ(f.page("选择夹"), 1);
    EXPECT_TRUE(IsWindowVisible(h("页按钮")));
    EXPECT_FALSE(IsWindowVisible(h("页标签")));
    SendMessageA(win32::window_handle(f), WM_VSCROLL, SB_LINEDOWN,
                 reinterpret_cast<LPARAM>(h("滚动条")));
    EXPECT_EQ(f.control("滚动条").position, 2);
    command("编辑框", EN_SETFOCUS);
    command("编辑框", EN_KILLFOCUS);
    SendMessageA(h("面板按钮"), BM_CLICK, 0, 0);  // inside a panel: relayed to the window
    EXPECT_EQ(take_log(), (Log{"选择夹:page_changed:1", "滚动条:scroll_changed:2",
                               "编辑框:focus_entered", "编辑框:focus_left", "面板按钮:clicked"}));

    HWND window = win32::window_handle(f);
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(f.is_open());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(take_log(), (Log{"window:close_requested", "window:destroyed"}));
}

TEST_F(Win32Window, MouseClicksOnTheListReachTheModelOnce) {
    form_->set_rows("列表", testing::win32_test_rows());
    take_log();
    HWND list = h("列表");
    const auto click = [&](int row, UINT down, UINT up, WPARAM keys = 0) {
        RECT r{};
        r.left = LVIR_LABEL;
        SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM(r.left + 30, (r.top + r.bottom) / 2);
        SendMessageA(list, down, keys | MK_LBUTTON, at);
        SendMessageA(list, up, keys, at);
    };
    click(3, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_EQ(form_->current_row("列表"), 3);
    click(3, WM_LBUTTONDOWN, WM_LBUTTONUP);
    click(1, WM_LBUTTONDOWN, WM_LBUTTONUP);
    EXPECT_EQ(form_->control("列表").selected, (std::vector<int>{1}));
    const auto key = [&](WPARAM k) {
        SendMessageA(list, WM_KEYDOWN, k, 0);
        SendMessageA(list, WM_KEYUP, k, 0);
    };
    key(VK_DOWN);  // the keyboard moves the selection: no row click
    EXPECT_EQ(form_->current_row("列表"), 2);
    EXPECT_EQ(form_->control("列表").selected, (std::vector<int>{2}));
    key(VK_END);
    key(VK_UP);
    EXPECT_EQ(form_->current_row("列表"), 3);
    click(3, WM_LBUTTONDOWN, WM_LBUTTONUP);  // then a click on that row counts
    EXPECT_EQ(
        take_log(),
        (Log{"列表:current_row_changed:3", "列表:row_clicked:3", "列表:row_clicked:3",
             "列表:current_row_changed:1", "列表:row_clicked:1", "列表:current_row_changed:2",
             "列表:current_row_changed:4", "列表:current_row_changed:3", "列表:row_clicked:3"}));

    // Enter activates the focused row as a double click does; the window's dialog navigation
    // leaves Enter to the list.
    MSG enter{list, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_NE(SendMessageA(list, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) &
                  DLGC_WANTMESSAGE,
              0);
    key(VK_RETURN);
    EXPECT_EQ(take_log(), (Log{"列表:row_clicked:3", "列表:double_clicked:3"}));
}

TEST_F(Win32Window, ColouredButtonsShowTheirColours) {
    HWND window = win32::window_handle(*form_);
    HWND button = h("按钮");
    const auto type = [&] { return GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK; };
    // The pixel a little inside the button's top-left corner, clear of frame and caption.
    const auto inside = [&] {
        RECT frame;
        RECT b;
        GetWindowRect(window, &frame);
        GetWindowRect(button, &b);
        const win32::Picture picture = win32::capture(*form_);
        const int x = b.left - frame.left + 4;
        const int y = b.top - frame.top + 4;
        return picture.pixels.at(static_cast<std::size_t>(y) * picture.width + x);
    };
    EXPECT_EQ(type(), BS_PUSHBUTTON);
    form_->set_back_color("按钮", rgb(255, 11, 78));
    EXPECT_EQ(type(), BS_OWNERDRAW);
    EXPECT_EQ(inside(), 0xFF0B4Eu);
    form_->set_back_color("按钮", rgb(0, 181, 0));
    EXPECT_EQ(inside(), 0x00B500u);
    form_->set_back_color("按钮", std::nullopt);
    EXPECT_EQ(type(), BS_PUSHBUTTON);
    EXPECT_NE(inside(), 0x00B500u);
    SendMessageA(button, BM_CLICK, 0, 0);  // drawn here, it still clicks
    form_->set_back_color("按钮", rgb(0, 181, 0));
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(take_log(), (Log{"按钮:pressed", "按钮:clicked", "按钮:pressed", "按钮:clicked"}));
}

TEST_F(Win32Window, GbkTextRoundTripsThroughEditAndListCell) {
    // Chinese, the user-defined area (AC F3 and FA E4 carry the chat client's emoji), the euro
    // sign's single byte, and trail bytes that are ASCII punctuation.
    const std::vector<std::string> texts = {"中文卡密", "\xAC\xF3\xFA\xE4", "\xA1\xA1\x80",
                                            "\x81\x5C\x81\x7C\x95\x5B", "abc 123"};
    for (const std::string& text : texts) {
        form_->set_text("编辑框", text);
        EXPECT_EQ(window_text(h("编辑框")), text);
        form_->set_rows("列表", {ListRow({"1", text})});
        EXPECT_EQ(cell_text(h("列表"), 0, 1), text);
        SendMessageA(h("编辑框"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x"));
        SendMessageA(h("编辑框"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        EXPECT_EQ(form_->text("编辑框"), text);  // typed: the model gets the same bytes
    }
}

TEST_F(Win32Window, ListSortOverMessagesGivesTheModelsOrderAndKeepsRowData) {
    std::vector<ListRow> rows = testing::win32_test_rows();
    rows[1].state = 1;  // checked
    rows[2].param = 77;
    rows[3].cells[1] = std::string(300, 'x') + "长";  // longer than the old 249-byte records
    form_->set_rows("列表", rows);
    form_->set_current_row("列表", 1);
    HWND list = h("列表");
    win32::ListViewControl control;
    ASSERT_TRUE(control.attach(list));
    EXPECT_FALSE(win32::ListViewControl().attach(h("按钮")));  // another class is refused
    EXPECT_FALSE(win32::ListViewControl().attach(list, "SysListView"));

    for (int key : {sort_key(2, true), sort_key(0, false), sort_key(1, true), 0, 3}) {
        form_->sort_rows("列表", key);
        const ControlState& model = form_->control("列表");
        const std::vector<ListViewRow> shown = control.read_all_rows();
        ASSERT_EQ(shown.size(), model.rows.size()) << key;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const ListViewRow expected = to_sort_row(model.rows[i], model.columns.size());
            EXPECT_EQ(shown[i].text, expected.text) << key << " row " << i;
            EXPECT_EQ(shown[i].sub_texts, expected.sub_texts) << key << " row " << i;
            EXPECT_EQ(shown[i].state, expected.state) << key << " row " << i;
            EXPECT_EQ(shown[i].param, expected.param) << key << " row " << i;
        }
        EXPECT_EQ(list_next(list, -1, LVNI_SELECTED), -1);
        EXPECT_EQ(list_next(list, -1, LVNI_FOCUSED), -1);
    }
    // Prices sort as text: "" < "100" < "20" < "250" < "9".
    form_->sort_rows("列表", sort_key(2, true));
    EXPECT_EQ(cell_text(list, 0, 1), "体验卡");
    EXPECT_EQ(cell_text(list, 1, 2), "100");
    EXPECT_EQ(cell_text(list, 4, 2), "9");
    EXPECT_EQ(control.read_row(3).sub_texts[0], std::string(300, 'x') + "长");

    // The object alone, on rows the model does not know: the same routine as list_sort.h.
    std::vector<ListViewRow> direct = control.read_all_rows();
    control.sort_by_column(1, false);
    sort_rows(direct, sort_key(1, false));
    EXPECT_EQ(control.read_all_rows().size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
        EXPECT_EQ(control.read_row(static_cast<int>(i)).sub_texts, direct[i].sub_texts);
    }
}

// The list view holds no rows of its own: what it shows and what it is asked are the model's,
// the check boxes included, also after rows come and go.
TEST_F(Win32Window, ListShowsTheModelsRowsAndChecks) {
    Form& f = *form_;
    HWND list = h("列表");
    std::vector<ListRow> rows = testing::win32_test_rows();
    rows[0].state = 1;
    rows[4].state = -1;  // no check box
    rows[2].cells[1] = std::string(600, 'y') + "长";
    f.set_rows("列表", rows);
    take_log();
    const auto check_image = [&](int row) {
        return static_cast<int>(
            SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >>
            12);
    };
    EXPECT_EQ(check_image(0), 2);
    EXPECT_EQ(check_image(1), 1);
    EXPECT_EQ(check_image(4), 0);
    EXPECT_EQ(cell_text(list, 2, 1), std::string(600, 'y') + "长");

    // The check box: a press on it, then Space on the focused row, flip the model's check once
    // each; the selection stays where it was.
    f.set_current_row("列表", 3);
    press_check_box(list, 1);
    EXPECT_EQ(f.control("列表").rows[1].state, 1);
    EXPECT_EQ(check_image(1), 2);
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(list, WM_CHAR, ' ', 0);
    SendMessageA(list, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(f.control("列表").rows[3].state, 1);
    EXPECT_EQ(f.control("列表").selected, (std::vector<int>{3}));
    EXPECT_EQ(take_log(),
              (Log{"列表:current_row_changed:3", "列表:item_checked:1", "列表:item_checked:3"}));

    // Rows inserted and deleted: the control's count, cells and selection follow the model.
    f.set_rows("列表", testing::win32_test_rows());
    f.set_current_row("列表", 3);
    f.insert_row("列表", 1, ListRow({"7", "新卡", "5"}));
    EXPECT_EQ(list_next(list, -1, LVNI_SELECTED), 4);
    f.delete_row("列表", 0);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 5);
    EXPECT_EQ(cell_text(list, 0, 1), "新卡");
    EXPECT_EQ(list_next(list, -1, LVNI_SELECTED), 3);
    EXPECT_EQ(list_next(list, -1, LVNI_FOCUSED), 3);
    EXPECT_EQ(list_next(list, 3, LVNI_SELECTED), -1);
    f.set_cell("列表", 4, 2, "66");
    EXPECT_EQ(cell_text(list, 4, 2), "66");

    // Typing a first column's start moves the focus there, as the keyboard search of any list.
    SendMessageA(list, WM_CHAR, '/', 1);  // key data: one press
    EXPECT_EQ(f.current_row("列表"), 4);
}

TEST_F(Win32Window, ScreenshotHasTheWindowsSizeAndIsNotBlank) {
    form_->set_rows("列表", testing::win32_test_rows());
    const win32::Picture picture = win32::capture(*form_);
    EXPECT_EQ(picture.width, 540);
    EXPECT_EQ(picture.height, 440);
    const std::set<std::uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
    EXPECT_GT(colours.size(), 10u);

    const std::string path =
        "ui_win32_screenshot_test_" + std::to_string(GetCurrentProcessId()) + ".png";
    ASSERT_EQ(win32::write_screenshot(*form_, path), "");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::remove(path.c_str());
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(static_cast<unsigned char>(bytes[18]) * 256 + static_cast<unsigned char>(bytes[19]),
              540);  // width, big-endian
    EXPECT_EQ(static_cast<unsigned char>(bytes[22]) * 256 + static_cast<unsigned char>(bytes[23]),
              440);  // height
}

TEST(Win32Png, RefusesSizesThatDoNotFit) {
    const std::vector<std::uint32_t> two(2, 0);
    EXPECT_EQ(win32::encode_png(0, 1, {}), "");
    EXPECT_EQ(win32::encode_png(3, 1, two), "");
    EXPECT_NE(win32::encode_png(2, 1, two), "");
}

// A shown window of this process with that class and title (test programs run side by side on
// one display); null when none.
HWND own_window(const char* window_class, const std::string& title) {
    for (HWND w = FindWindowExA(nullptr, nullptr, window_class, title.c_str()); w != nullptr;
         w = FindWindowExA(nullptr, w, window_class, title.c_str())) {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(w)) {
            return w;
        }
    }
    return nullptr;
}

// Answers the next modal window of `window_class` with `title` from another thread: sets the
// text of its control `edit_id` (0: none) and presses the button `button_id`.
std::thread answer_modal(const char* window_class, std::string title, int edit_id, std::string text,
                         int button_id) {
    return std::thread([=] {
        for (int i = 0; i < 500; ++i) {
            HWND box = own_window(window_class, title);
            if (box != nullptr) {
                if (edit_id != 0) {
                    SendMessageA(GetDlgItem(box, edit_id), WM_SETTEXT, 0,
                                 reinterpret_cast<LPARAM>(text.c_str()));
                }
                PostMessageA(box, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED), 0);
                return;
            }
            Sleep(10);
        }
    });
}

TEST(Win32Services, ModalBoxesReturnWhatWasAnsweredAndTheClipboardKeepsGbk) {
    std::unique_ptr<Services> services = win32::make_services();
    std::thread answer = answer_modal("CardbotInputBox", "输入标题", 100, "新的\xAC\xF3", IDOK);
    const std::optional<std::string> typed = services->input_box({"请输入：", "输入标题", "旧"});
    answer.join();
    EXPECT_EQ(typed, std::optional<std::string>("新的\xAC\xF3"));
    answer = answer_modal("CardbotInputBox", "输入标题", 0, "", IDCANCEL);
    EXPECT_EQ(services->input_box({"请输入：", "输入标题", "旧"}), std::nullopt);
    answer.join();
    answer = answer_modal("#32770", "询问", 0, "", IDYES);
    EXPECT_EQ(services->message_box({"确定删除？", MessageButtons::YesNo, "询问"}),
              MessageAnswer::Yes);
    answer.join();

    const std::string text = "卡密 \xAC\xF3 \x81\x5C";
    services->set_clipboard(text);
    EXPECT_EQ(services->clipboard(), text);
    services->balloon_tip("已保存");  // returns at once
}

// Window thread: dispatches the thread's messages until none has come for half a second (a new
// window's first messages and Wine's own have all been handled). False when they never stop
// (a watchdog of a minute).
bool dispatch_until_quiet() {
    for (int round = 0; round < 120; ++round) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (MsgWaitForMultipleObjectsEx(0, nullptr, 500, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
            WAIT_TIMEOUT) {
            return true;
        }
    }
    return false;
}

// The real pump with one wait, on demand, stretched to an hour and watched. The other waits
// pass through as the loop asks them, so the loop still takes up calls by itself when a wake
// goes astray, and the test fails on its checks instead of hanging. The watched wait first uses
// up any earlier wake and lets the thread's messages die down, so that only a wake() or a
// message sent from outside can end it; when it ends it records what the test had done by then.
// It counts the wakes.
class WatchedPump final : public MessagePump {
  public:
    enum class Step { Nothing, Woken, Rescued };

    explicit WatchedPump(std::unique_ptr<MessagePump> real) : real_(std::move(real)) {}
    void thread_started() override { real_->thread_started(); }
    void thread_ending() override { real_->thread_ending(); }

    void wait(std::chrono::milliseconds timeout) override {
        if (!armed_.exchange(false)) {
            real_->wait(timeout);
            return;
        }
        real_->wait(std::chrono::milliseconds(0));  // a wake made before the watch is used up
        const bool quiet = dispatch_until_quiet();
        {
            const std::lock_guard lock(mutex_);
            quiet_ = quiet;
            watching_ = true;
        }
        changed_.notify_all();
        // Under Wine every program shares one desktop: another test's windows may send this
        // thread a message before the test has done anything. Such an early end waits again; a
        // wait that does not block at all still ends before the call, after these rounds.
        for (int early = 0; early < 1000; ++early) {
            real_->wait(std::chrono::hours(1));
            if (step_.load() != Step::Nothing) {
                break;
            }
        }
        {
            const std::lock_guard lock(mutex_);
            ended_after_ = step_.load();
            watching_ = false;
        }
        changed_.notify_all();
    }

    void wake() override {
        ++wakes_;
        real_->wake();
    }
    int wakes() const { return wakes_; }

    // Test thread: the window thread's next wait is the watched one.
    void watch_next_wait() {
        {
            const std::lock_guard lock(mutex_);
            ended_after_.reset();
            step_ = Step::Nothing;
        }
        armed_ = true;
    }
    // Test thread: until the watched wait has begun; false when the watchdog ran out.
    bool until_watching() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(90), [&] { return watching_; });
    }
    bool was_quiet() {
        const std::lock_guard lock(mutex_);
        return quiet_;
    }
    // Test thread: what the test had done when the watched wait ended; nothing when it has not
    // ended before the watchdog.
    std::optional<Step> until_ended(std::chrono::seconds watchdog) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, watchdog, [&] { return ended_after_.has_value(); });
        return ended_after_;
    }
    // Test thread: records a step before the test takes it.
    void note(Step step) { step_ = step; }

  private:
    std::unique_ptr<MessagePump> real_;
    std::atomic<int> wakes_{0};
    std::atomic<bool> armed_{false};
    std::atomic<Step> step_{Step::Nothing};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool watching_ = false;
    bool quiet_ = false;
    std::optional<Step> ended_after_;
};

// Posts `fn` to the window thread and waits until it ran. The limit is a watchdog that ends a
// hung test (a wake that never reaches the thread), not a measure of speed.
bool run_there(WindowThread& thread, const std::function<void()>& fn) {
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool ran = false;
    };
    auto done = std::make_shared<Done>();
    if (!thread.post([fn, done] {
            fn();
            const std::lock_guard lock(done->mutex);
            done->ran = true;
            done->changed.notify_all();
        })) {
        return false;
    }
    std::unique_lock lock(done->mutex);
    return done->changed.wait_for(lock, std::chrono::seconds(60), [&] { return done->ran; });
}

TEST(Win32Platform, WindowThreadOpensRealWindowsAndAWakeEndsTheWait) {
    using Step = WatchedPump::Step;
    PlatformUi platform = make_platform_ui(false);
    ASSERT_TRUE(platform.backend);
    ASSERT_TRUE(platform.screenshot);
    // Declared before the thread: its shutdown and the window's handlers use them until it stops.
    Log log;
    std::unique_ptr<WindowRegistry> registry;
    auto owned_pump = std::make_unique<WatchedPump>(std::move(platform.pump));
    WatchedPump& pump = *owned_pump;
    WindowThread thread(std::move(owned_pump));
    thread.set_shutdown([&] { registry.reset(); });
    ASSERT_TRUE(thread.start());
    HWND window = nullptr;
    ASSERT_TRUE(run_there(thread, [&] {
        registry = std::make_unique<WindowRegistry>(*platform.services, platform.backend.get());
        auto form = registry->open(testing::win32_test_window(), testing::logging_handlers(log));
        window = win32::window_handle(*form);
        form->set_interval("时钟", 0);  // its ticks would end the waits below
    }));
    ASSERT_NE(window, nullptr);

    // The thread waits with its window's first messages handled. A wait that did not block
    // would end during the pause, before the call below; a wake that did not reach the thread
    // would leave it waiting past the watchdog, when a message to the window ends the wait.
    pump.watch_next_wait();
    ASSERT_TRUE(pump.until_watching());
    // Whether the thread's messages died down first depends on what else runs on the desktop;
    // a message that ends the watched wait early only makes it wait again.
    if (!pump.was_quiet()) {
        std::printf("note: the window thread's messages did not die down before the wait\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int wakes_before = pump.wakes();
    auto title = std::make_shared<std::string>();
    pump.note(Step::Woken);
    ASSERT_TRUE(thread.post([title, window] { *title = window_text(window); }));
    std::optional<Step> ended_after = pump.until_ended(std::chrono::seconds(30));
    if (!ended_after) {
        pump.note(Step::Rescued);
        PostMessageA(window, WM_NULL, 0, 0);
        ended_after = pump.until_ended(std::chrono::seconds(60));
    }
    const auto how = [](std::optional<Step> step) -> std::string {
        if (!step) {
            return "the wait never ended";
        }
        switch (*step) {
            case Step::Nothing:
                return "the wait ended before the call";
            case Step::Woken:
                return "the call's wake ended the wait";
            case Step::Rescued:
                return "only a message to the window ended the wait";
        }
        return "";
    };
    EXPECT_EQ(how(ended_after), how(Step::Woken));
    EXPECT_GT(pump.wakes(), wakes_before);
    ASSERT_TRUE(run_there(thread, [] {}));
    EXPECT_EQ(*title, "控件窗口");

    // The live timer ticks on the real window: its messages end the waits.
    ASSERT_TRUE(run_there(thread, [&] { registry->find("控件窗口")->set_interval("时钟", 10); }));
    bool ticked = false;
    for (int i = 0; i < 6000 && !ticked; ++i) {  // a watchdog of a minute, not a measure
        ASSERT_TRUE(run_there(thread, [&] {
            ticked = std::find(log.begin(), log.end(), "时钟:timer_tick") != log.end();
        }));
        if (!ticked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(thread.stop(std::chrono::seconds(5)));
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace ui
