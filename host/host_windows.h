// The stand-in host's own windows, as the host program has them: the main window (class
// "MorvexMW", title "Morvex-WechatRobot---By:Halden"), which the console looks for and closes,
// and the window "应用" (class "WTWindow") holding a box of class "_QX_ShapeBox" with an empty
// title that holds the "Button" titled "刷新应用", which an add-on's install presses. They live
// on a thread of their own (platform::WindowGroup), so the plug-in's calls and the script go on
// meanwhile; on Linux in the shared window registry (none when MORVEX_WINDOWS names no folder);
// on Windows as real windows, unless MORVEX_WINDOWS is "none" (the tests' default).
// Every message posted to the button is shown (Output::host_posted). A WM_CLOSE to the main
// window closes them all, is shown (Output::host_closed), and then `on_closed` runs on the
// windows' thread: the host ends.
#pragma once
#include <functional>
#include <mutex>

#include "host/output.h"
#include "platform/windows.h"

namespace morvex {

inline constexpr const char* kMainWindowClass = "MorvexMW";
inline constexpr const char* kMainWindowTitle = "Morvex-WechatRobot---By:Halden";
inline constexpr const char* kRefreshButtonTitle = "刷新应用";

class HostWindows {
  public:
    HostWindows(Output& output, std::function<void()> on_closed)
        : output_(output), on_closed_(std::move(on_closed)) {}

    // Opens the windows and shows that they are open (Output::host_opened); false when they
    // could not be made (nothing shown).
    bool open();
    // Closes the windows still open (nothing shown).
    void close() { windows_.close(); }

  private:
    Output& output_;
    std::function<void()> on_closed_;
    std::mutex opening_;  // held until "opened" is shown: nothing of the windows comes before it
    platform::WindowGroup windows_;
};

}  // namespace morvex
