// The Win32 backend under Wine, timed. Plain timing with std::chrono; Windows build only, run
// by hand:
//   cmake/wine-run build/windows/bin/bench_ui_win32.exe
// - The list view: filling a real report-style list of 10,000 rows (3 columns) from the model,
//   and sorting it through the model, each until the list has painted its visible rows; against
//   the same on a bare owner-data list view whose rows sit in a vector (the least a list of
//   10,000 rows can cost), the two taking turns (median of 15 rounds after 6 unmeasured); and
//   the three steps of ListViewControl's sort once.
// - The window thread with a real window on it: the round trip of a call from another thread
//   (WindowThread::call, which wakes the thread's message wait), back to back and into a thread
//   that has gone back to waiting; and the period between the ticks of a 10 ms timer on the
//   window.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ui/form.h"
#include "ui/list_sort.h"
#include "ui/platform_ui.h"
#include "ui/win32/list_view_control.h"
#include "ui/win32/win32_ui.h"
#include "ui/window_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

ui::WindowDefinition list_window() {
    ui::WindowDefinition d;
    d.id = 1;
    d.title = "列表";
    d.rect = {20, 20, 640, 480};
    d.controls = {ui::ControlDefinition("列表", ui::ControlKind::ListView, "", {5, 5, 620, 430})
                      .with_style(ui::kCheckBoxes)
                      .with_columns({{"编号", 150}, {"名称", 200}, {"价格", 100}})};
    return d;
}

// A bare owner-data list view in a window of its own: its rows sit in a vector, and each cell it
// draws is answered from there.
class BareList {
  public:
    BareList() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &BareList::procedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "BareListWindow";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        RegisterClassA(&wc);
        window_ = CreateWindowExA(0, wc.lpszClassName, "bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60,
                                  60, 640, 480, nullptr, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        list_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA, 5, 5, 620, 430,
                                window_, nullptr, wc.hInstance, nullptr);
        SendMessageA(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                     LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES);
        SendMessageA(list_, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
        const char* captions[] = {"编号", "名称", "价格"};
        const int widths[] = {150, 200, 100};
        for (int i = 0; i < 3; ++i) {
            LVCOLUMNA column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
            column.pszText = const_cast<char*>(captions[i]);
            column.cx = widths[i];
            column.iSubItem = i;
            SendMessageA(list_, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(&column));
        }
    }
    ~BareList() { DestroyWindow(window_); }
    BareList(const BareList&) = delete;
    BareList& operator=(const BareList&) = delete;

    void fill(std::vector<ui::ListViewRow> rows) {
        rows_ = std::move(rows);
        SendMessageA(list_, LVM_SETITEMCOUNT, rows_.size(), 0);
        UpdateWindow(list_);
    }
    void sort(int key) {
        ui::sort_rows(rows_, key);
        InvalidateRect(list_, nullptr, TRUE);
        UpdateWindow(list_);
    }

  private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<BareList*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (msg == WM_NOTIFY && self != nullptr &&
            reinterpret_cast<NMHDR*>(lp)->code == LVN_GETDISPINFOA) {
            LVITEMA& item = reinterpret_cast<NMLVDISPINFOA*>(lp)->item;
            const ui::ListViewRow& row = self->rows_[static_cast<std::size_t>(item.iItem)];
            if ((item.mask & LVIF_TEXT) != 0) {
                const std::string& text =
                    item.iSubItem == 0 ? row.text
                                       : row.sub_texts[static_cast<std::size_t>(item.iSubItem - 1)];
                lstrcpynA(item.pszText, text.c_str(), item.cchTextMax);
            }
            if ((item.mask & LVIF_STATE) != 0) {
                item.state = INDEXTOSTATEIMAGEMASK(row.state + 1);
            }
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    HWND window_ = nullptr;
    HWND list_ = nullptr;
    std::vector<ui::ListViewRow> rows_;
};

std::vector<ui::ListRow> rows(int count) {
    std::mt19937 random(7);
    std::vector<ui::ListRow> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ui::ListRow row({std::to_string(random() % 100000000), "卡密" + std::to_string(i),
                         std::to_string(random() % 1000)});
        row.state = static_cast<std::int32_t>(random() % 2);
        out.push_back(std::move(row));
    }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The figures of a set of durations in milliseconds: median, 90th and 99th percentile, least
// and most.
void print_spread(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double share) {
        return v[std::min(v.size() - 1, static_cast<std::size_t>(share * v.size()))];
    };
    std::printf(
        "%s (%zu): median %.3f ms, 90%% %.3f ms, 99%% %.3f ms, least %.3f ms, most %.3f ms\n", what,
        v.size(), at(0.5), at(0.9), at(0.99), v.front(), v.back());
}

ui::WindowDefinition timer_window() {
    ui::WindowDefinition d;
    d.id = 2;
    d.title = "时钟窗口";
    d.rect = {40, 40, 320, 200};
    d.controls = {ui::ControlDefinition("时钟", ui::ControlKind::Timer)};
    d.bindings.push_back({"时钟", ui::EventKind::TimerTick, "tick"});
    return d;
}

// A window thread as the programs run it (the real pump and backend, live timers) with one
// window on it.
void window_thread_figures() {
    ui::PlatformUi platform = ui::make_platform_ui(false);
    std::vector<Clock::time_point> ticks;  // window thread only
    std::unique_ptr<ui::WindowRegistry> registry;
    ui::WindowThread thread(std::move(platform.pump));
    thread.set_shutdown([&] { registry.reset(); });
    if (!thread.start()) {
        std::printf("the window thread did not start\n");
        return;
    }
    thread.call([&] {
        registry = std::make_unique<ui::WindowRegistry>(*platform.services, platform.backend.get());
        ui::Handlers handlers = {
            {"tick", [&](ui::Form&, ui::Event&) { ticks.push_back(Clock::now()); }}};
        registry->open(timer_window(), std::move(handlers));
    });
    // The window's first messages come and go before anything is timed.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    constexpr int kCalls = 2000;
    std::vector<double> back_to_back;
    std::vector<double> into_wait;
    for (int i = 0; i < kCalls; ++i) {
        const auto start = Clock::now();
        thread.call([] {});
        back_to_back.push_back(milliseconds(Clock::now() - start));
    }
    for (int i = 0; i < kCalls / 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // back in its wait
        const auto start = Clock::now();
        thread.call([] {});
        into_wait.push_back(milliseconds(Clock::now() - start));
    }
    print_spread("cross-thread call into the window thread, back to back", back_to_back);
    print_spread("cross-thread call into the window thread, waiting", into_wait);

    constexpr std::size_t kTicks = 300;
    thread.call([&] { registry->find("时钟窗口")->set_interval("时钟", 10); });
    const auto start = Clock::now();
    std::size_t seen = 0;
    while (seen < kTicks && Clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        thread.call([&] { seen = ticks.size(); });
    }
    std::vector<double> periods;
    thread.call([&] {
        registry->find("时钟窗口")->set_interval("时钟", 0);
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            periods.push_back(milliseconds(ticks[i] - ticks[i - 1]));
        }
    });
    if (periods.empty()) {
        std::printf("the 10 ms timer did not tick twice in a minute\n");
    } else {
        double sum = 0;
        for (double p : periods) {
            sum += p;
        }
        print_spread("period of a 10 ms timer on the window", periods);
        std::printf("  mean period %.3f ms over %zu ticks\n", sum / periods.size(),
                    periods.size() + 1);
    }
    thread.stop(std::chrono::seconds(5));
}

}  // namespace

int main() {
    ui::NullServices services;
    auto backend = ui::win32::make_backend(true);
    ui::WindowRegistry registry(services, backend.get());
    auto form = registry.open(list_window());
    HWND list_window = ui::win32::control_handle(*form, "列表");
    const std::vector<ui::ListRow> data = rows(10000);
    std::vector<double> fill;
    std::vector<double> sort;
    // The two lists take turns, one round of 6 unmeasured and 15 measured, so that both see
    // the same state of the machine; each time is its median.
    std::vector<double> bare_fill;
    std::vector<double> bare_sort;
    BareList bare;
    std::vector<ui::ListViewRow> bare_rows;
    for (const ui::ListRow& row : data) {
        bare_rows.push_back(ui::to_sort_row(row, 3));
    }
    for (int run = -6; run < 15; ++run) {
        const int key = ui::sort_key((run + 6) % 3, run % 2 == 0);
        auto start = Clock::now();
        form->set_rows("列表", data);
        UpdateWindow(list_window);
        const double ours_fill = milliseconds(Clock::now() - start);
        start = Clock::now();
        bare.fill(bare_rows);
        const double their_fill = milliseconds(Clock::now() - start);
        start = Clock::now();
        form->sort_rows("列表", key);
        UpdateWindow(list_window);
        const double ours_sort = milliseconds(Clock::now() - start);
        start = Clock::now();
        bare.sort(key);
        const double their_sort = milliseconds(Clock::now() - start);
        if (run >= 0) {
            fill.push_back(ours_fill);
            bare_fill.push_back(their_fill);
            sort.push_back(ours_sort);
            bare_sort.push_back(their_sort);
        }
    }
    {
        ui::win32::ListViewControl list;
        list.attach(list_window);
        auto start = Clock::now();
        auto all = list.read_all_rows();
        auto t1 = Clock::now();
        list.delete_all_items();
        auto t2 = Clock::now();
        list.insert_rows(0, all, 0);
        auto t3 = Clock::now();
        std::printf(
            "ListViewControl alone: read every row %.1f ms, delete all %.1f ms, insert "
            "again %.1f ms\n",
            milliseconds(t1 - start), milliseconds(t2 - t1), milliseconds(t3 - t2));
    }
    std::printf(
        "fill a real list of 10,000 rows from the model:  %8.1f ms (bare owner-data list %.1f "
        "ms)\n",
        median(fill), median(bare_fill));
    std::printf(
        "sort it through the model:                        %8.1f ms (bare owner-data list %.1f "
        "ms)\n",
        median(sort), median(bare_sort));
    window_thread_figures();
    return 0;
}
