// The tray icon as the native build has it (the Windows build's shares its rules): put and remove
// remembered, events raised while put.
#include <gtest/gtest.h>

#include "ui/platform_ui.h"
#include "ui/tray_icon.h"

namespace ui {
namespace {

TEST(TrayIcon, RaisesEventsOnlyWhilePutAndKeepsItsTip) {
    EXPECT_TRUE(make_platform_ui(false).tray);  // every platform gives one
    HeadlessTrayIcon tray;
    std::vector<int> kinds;
    tray.raise(kTrayClick);  // not put yet
    EXPECT_TRUE(tray.put("tray.ico", "显示/隐藏", [&](int kind) { kinds.push_back(kind); }));
    EXPECT_TRUE(tray.shown());
    EXPECT_EQ(tray.tip(), "显示/隐藏");
    EXPECT_EQ(tray.icon(), "tray.ico");
    tray.raise(kTrayClick);
    tray.raise(kTrayMenu);
    tray.remove();
    EXPECT_FALSE(tray.shown());
    tray.raise(kTrayDoubleClick);
    EXPECT_EQ(kinds, (std::vector<int>{kTrayClick, kTrayMenu}));
    // Put again: the new callback, which may itself put the icon once more.
    tray.put("tray.ico", "新", [&](int kind) {
        kinds.push_back(10 + kind);
        tray.put("tray.ico", "再", [&](int again) { kinds.push_back(20 + again); });
    });
    tray.raise(kTrayDoubleClick);
    tray.raise(kTrayDoubleClick);
    EXPECT_EQ(kinds, (std::vector<int>{kTrayClick, kTrayMenu, 12, 22}));
    EXPECT_EQ(tray.tip(), "再");
}

}  // namespace
}  // namespace ui
