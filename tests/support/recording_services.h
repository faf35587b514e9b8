// Window services for tests of pages on the headless form model: every message box, balloon tip
// and opened address is recorded; Yes/No questions, open-file dialogs, input boxes and pop-up
// menus are answered from queues (No, "", nothing and -1 when a queue is empty).
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "ui/services.h"

namespace test_support {

class RecordingServices : public ui::NullServices {
  public:
    ui::MessageAnswer message_box(const ui::MessageRequest& request) override {
        messages.push_back(request.text);
        if (request.buttons == ui::MessageButtons::Ok) {
            return ui::MessageAnswer::Ok;
        }
        return take(answers, ui::MessageAnswer::No);
    }
    std::string open_file(const ui::OpenFileRequest& request) override {
        file_dialogs.push_back(request.title);
        return take(files, std::string());
    }
    std::optional<std::string> input_box(const ui::InputRequest&) override {
        return take(inputs, std::optional<std::string>());
    }
    int popup_menu(const std::vector<std::string>& items) override {
        menus.push_back(items);
        return take(menu_choices, -1);
    }
    void balloon_tip(const std::string& text) override { tips.push_back(text); }
    void open_url(const std::string& url) override { urls.push_back(url); }

    std::vector<std::string> messages;
    std::vector<std::string> tips;
    std::vector<std::string> urls;
    std::vector<std::string> file_dialogs;
    std::vector<std::vector<std::string>> menus;
    std::deque<ui::MessageAnswer> answers;
    std::deque<std::string> files;
    std::deque<std::optional<std::string>> inputs;
    std::deque<int> menu_choices;

  private:
    template <typename T, typename D>
    static T take(std::deque<T>& queue, D fallback) {
        if (queue.empty()) {
            return T(fallback);
        }
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

}  // namespace test_support
