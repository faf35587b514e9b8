// The Win32 backend's list view under Wine: filling a real report-style list of 10,000 rows
// (3 columns) from the model, and sorting it through the model, which sorts the control by
// reading, deleting and re-inserting every row over LVM messages. Prints the time of each step
// (median of 5 runs), and the three steps of ListViewControl's sort once. Plain timing with
// std::chrono; Windows build only, run by hand:
//   cmake/wine-run build/windows/bin/bench_ui_win32.exe
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ui/form.h"
#include "ui/win32/list_view_control.h"
#include "ui/win32/win32_ui.h"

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

}  // namespace

int main() {
    ui::NullServices services;
    auto backend = ui::win32::make_backend(true);
    ui::WindowRegistry registry(services, backend.get());
    auto form = registry.open(list_window());
    const std::vector<ui::ListRow> data = rows(10000);
    std::vector<double> fill;
    std::vector<double> sort;
    for (int run = 0; run < 5; ++run) {
        auto start = Clock::now();
        form->set_rows("列表", data);
        fill.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        form->sort_rows("列表", ui::sort_key(run % 3, run % 2 == 0));
        sort.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    {
        ui::win32::ListViewControl list;
        list.attach(ui::win32::control_handle(*form, "列表"));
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
            std::chrono::duration<double, std::milli>(t1 - start).count(),
            std::chrono::duration<double, std::milli>(t2 - t1).count(),
            std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    std::printf("fill a real list of 10,000 rows from the model: %8.1f ms\n", median(fill));
    std::printf("sort it (model and control, over LVM messages): %8.1f ms\n", median(sort));
    return 0;
}
