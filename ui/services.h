// What windows ask of the desktop beyond their own controls: modal boxes and dialogs, pop-up menu,
// balloon tip, clipboard, browser, starting programs, the mouse position. Handlers reach it
// through Form::services(). All texts are GBK. Every call is made on the window thread.
// A backend implements it for real (message boxes, common dialogs, ShellExecute ...); the
// window driver's ScriptedServices (driver.h) records every call and answers modal things from
// its queue, so scripted runs are deterministic. NullServices answers every modal thing with
// its cancel value and records nothing.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct MessageRequest {
    MessageRequest(std::string message, MessageButtons kind = MessageButtons::Ok,
                   std::string caption = {})
        : text(std::move(message)), buttons(kind), title(std::move(caption)) {}
    std::string text;
    MessageButtons buttons;
    std::string title;  // "" = the platform's default title; no icon
};

struct InputRequest {
    std::string prompt;
    std::string title;
    std::string initial;
};

struct OpenFileRequest {
    std::string title;
    std::string filter;  // "描述|*.txt|..." pairs as the window gives them
};

// A box with buttons of the window's own: a title, a picture (a name of ui/pictures.h, "" for
// none) as its icon, the text, and the buttons' captions left to right. It closes by itself
// after auto_close_ms when that is above 0.
struct ChoiceRequest {
    std::string title;
    std::string icon;
    std::string text;
    std::vector<std::string> buttons;
    int auto_close_ms = 0;
};

// An input box with buttons of the window's own, an initial text and a maximum length in
// characters (0: none).
struct PromptRequest {
    std::string title;
    std::string icon;
    std::string prompt;
    std::vector<std::string> buttons;
    std::string initial;
    int max_length = 0;
};
struct PromptAnswer {
    int button = 0;  // 1-based; 0 when closed without a button
    std::string text;
};

struct Point {
    int x = 0;
    int y = 0;
};

inline constexpr const char* kMenuSeparator = "-";

class Services {
  public:
    virtual ~Services() = default;
    // Modal: returns the button pressed (an OK box closed otherwise answers Ok).
    virtual MessageAnswer message_box(const MessageRequest& request) = 0;
    // Modal: the text entered, nullopt when cancelled.
    virtual std::optional<std::string> input_box(const InputRequest& request) = 0;
    // Modal: the 1-based number of the button pressed, 0 when the box was closed otherwise (its
    // close box, Escape, the automatic close).
    virtual int choice_box(const ChoiceRequest&) { return 0; }
    // Modal: the button pressed (0: closed without one) and the text as it stood.
    virtual PromptAnswer prompt_box(const PromptRequest&) { return {}; }
    // Modal: the chosen file's path, "" when cancelled.
    virtual std::string open_file(const OpenFileRequest& request) = 0;
    // Modal pop-up menu at the mouse: items in order, kMenuSeparator for a separator. Returns the
    // index of the chosen item (separators counted), -1 when dismissed.
    virtual int popup_menu(const std::vector<std::string>& items) = 0;
    // Balloon tip at the mouse; returns at once.
    virtual void balloon_tip(const std::string& text) = 0;
    virtual void set_clipboard(const std::string& text) = 0;
    virtual std::string clipboard() = 0;
    virtual void open_url(const std::string& url) = 0;
    virtual void run_program(const std::string& path, const std::string& args) = 0;
    // Screen position of the mouse.
    virtual Point mouse_position() = 0;
};

class NullServices : public Services {
  public:
    MessageAnswer message_box(const MessageRequest& request) override {
        return request.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }
    std::optional<std::string> input_box(const InputRequest&) override { return std::nullopt; }
    std::string open_file(const OpenFileRequest&) override { return {}; }
    int popup_menu(const std::vector<std::string>&) override { return -1; }
    void balloon_tip(const std::string&) override {}
    void set_clipboard(const std::string& text) override { clipboard_ = text; }
    std::string clipboard() override { return clipboard_; }
    void open_url(const std::string&) override {}
    void run_program(const std::string&, const std::string&) override {}
    Point mouse_position() override { return {}; }

  private:
    std::string clipboard_;
};

}  // namespace ui
