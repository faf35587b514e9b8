// The program's icon in the system tray: a picture (a name of ui/pictures.h, ICO or PNG), a tip,
// and the events the user raises on it. The platform object (platform_ui.h) gives one per window
// thread: a real one in the Windows build, one that only remembers in the native build. Every
// call is made on the window thread, and the events arrive there.
#pragma once
#include <functional>
#include <string>

namespace ui {

// The tray icon's events, as the callback receives them.
enum TrayEventKind : int {
    kTrayClick = 1,        // the left button released on the icon
    kTrayDoubleClick = 2,  // a double click with the left button
    kTrayMenu = 3,         // the right button released, or the context-menu key
};

class TrayIcon {
  public:
    using Callback = std::function<void(int kind)>;
    virtual ~TrayIcon() = default;

    // Puts the icon with its tip in the tray, or changes picture, tip and callback when it is
    // there. True when the desktop shows it (a desktop without a tray refuses; the icon still
    // counts as put, so that its events can be raised).
    bool put(std::string icon, std::string tip, Callback on_event);
    // Takes the icon out of the tray; nothing when it is not there.
    void remove();
    // Between put() and remove().
    bool shown() const { return shown_; }
    const std::string& icon() const { return icon_; }
    const std::string& tip() const { return tip_; }
    // An event as the desktop reports it: the callback runs while the icon is put.
    void raise(int kind);

  protected:
    // Shows icon() and tip() in the tray, or updates them; true when the desktop took them.
    virtual bool show_icon() = 0;
    virtual void hide_icon() = 0;

  private:
    std::string icon_;
    std::string tip_;
    Callback on_event_;
    bool shown_ = false;
};

// No tray: put and remove are remembered, nothing is shown.
class HeadlessTrayIcon final : public TrayIcon {
  protected:
    bool show_icon() override { return true; }
    void hide_icon() override {}
};

}  // namespace ui
