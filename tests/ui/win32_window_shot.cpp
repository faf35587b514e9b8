// ui_window_shot PNG_PATH: opens the Win32 backend's test window (one control of each kind,
// Chinese captions, a filled list), takes its picture and writes it as PNG, so that a developer
// can look at what the backend draws. Exit 0 on success, 1 with the reason on standard error.
#include <cstdio>
#include <string>

#include "tests/ui/test_window.h"
#include "tests/ui/win32_test_window.h"
#include "ui/win32/win32_ui.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ui_window_shot PNG_PATH\n", stderr);
        return 2;
    }
    ui::NullServices services;
    std::unique_ptr<ui::Backend> backend = ui::win32::make_backend(true);
    std::vector<std::string> log;  // outlives the registry, whose end still raises destroyed
    ui::WindowRegistry registry(services, backend.get());
    auto form = registry.open(ui::testing::win32_test_window(), ui::testing::logging_handlers(log));
    form->set_rows("列表", ui::testing::win32_test_rows());
    form->set_row_state("列表", 1, 1);
    form->set_current_row("列表", 1);
    form->set_item_checked("清单", 0, true);
    form->set_current_item("组合框", 0);
    const std::string reason = ui::win32::write_screenshot(*form, argv[1]);
    if (!reason.empty()) {
        std::fprintf(stderr, "ui_window_shot: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
