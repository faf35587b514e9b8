// The console's main window opened in this process (headless) with the platform's tray icon:
// the icon put with its picture and tip at the start, its events reaching the window, gone with
// the window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console_files.h"
#include "console/console_window.h"
#include "console/host_control.h"
#include "platform/files.h"
#include "tests/support/temp_folder.h"
#include "ui/form.h"
#include "ui/services.h"
#include "ui/tray_icon.h"

namespace console {
namespace {

// The desktop answering at once for a window opened in this process: the host program runs,
// the page offers nothing; the tray icon's removal is counted.
class QuietSystem : public HostSystem {
  public:
    platform::WindowHandle find_window(const std::string&, const std::string&) override {
        return 1;
    }
    void post_message(platform::WindowHandle, std::uint32_t, std::uintptr_t,
                      std::intptr_t) override {}
    bool start_program(const std::string&, const std::string&, bool) override { return true; }
    std::string fetch_page(const std::string&) override { return "版本[0]"; }
    std::optional<helpers::DownloadOutcome> run_download(const std::string&, const std::string&,
                                                         const std::string&) override {
        return helpers::DownloadOutcome::failed;
    }
    void pump_and_wait(std::chrono::milliseconds) override {}
    void remove_tray_icon() override { ++removals; }
    std::string short_path(const std::string&) override { return {}; }
    bool terminate_self() override { return false; }
    int removals = 0;
};

// The platform's tray icon: put with its picture and tip first thing at the start, its events
// reach the window, gone with the window.
TEST(ConsoleTrayIcon, PutAtTheStartItsEventsReachTheWindowGoneWithIt) {
    test_support::TempFolder run("console_tray_icon");
    const DataFolders folders = prepare_data_folders(run.path());
    platform::write_file_atomic(folders.host + kHostProgramFile, "HOST");
    QuietSystem system;
    ui::NullServices services;
    ui::HeadlessTrayIcon tray;
    ConsoleState state;
    state.environment.run_directory = run.path();
    state.environment.system = &system;
    state.tray = &tray;
    int ended = -1;
    state.end_program = [&ended](int code) { ended = code; };
    ui::WindowRegistry registry(services);
    std::shared_ptr<ui::Form> form =
        registry.open(console_window_definition(), console_window_handlers(state));
    EXPECT_TRUE(tray.shown());
    EXPECT_EQ(tray.icon(), "tray.ico");
    EXPECT_EQ(tray.tip(), "Tarvi Nuv  单机 显示/隐藏");
    tray.raise(ui::kTrayClick);
    EXPECT_FALSE(form->window_visible());
    tray.raise(ui::kTrayDoubleClick);
    EXPECT_TRUE(form->window_visible());
    form->destroy();
    EXPECT_FALSE(tray.shown());
    EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace console
