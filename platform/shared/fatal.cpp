// The flow of a fatal fault, common to both platforms: the installed handler first, the error
// box when there is none, when it returns 0 or when a second fault arrives while one is being
// reported; then the process ends at once.
#include "platform/fatal.h"

#include <atomic>
#include <exception>

#include "platform/codepage.h"
#include "platform/shared/internal.h"

namespace platform {

namespace {

std::atomic<FatalHandler> installed_handler{nullptr};
std::atomic<bool> reporting{false};

}  // namespace

void set_fatal_handler(FatalHandler handler) {
    installed_handler.store(handler);
}

std::string error_box_text(int code, const std::string& message) {
    std::string text = "运行时出错!\r\n\r\n";
    if (code != 0) {
        text += "错误代码：" + std::to_string(code) + "\r\n\r\n";
    }
    if (!message.empty()) {
        text += "错误信息：" + message + "\r\n";
    }
    return text;
}

void raise_fatal(int code, const std::string& message) {
    // Only the first fault goes to the handler; one raised meanwhile (by the handler itself or
    // by another thread) is shown straight away, so a failing handler cannot loop or hang.
    if (!reporting.exchange(true)) {
        int handled = 0;
        if (const FatalHandler handler = installed_handler.load()) {
            try {
                handled = handler(code, message);
            } catch (...) {
                handled = 0;
            }
        }
        if (handled == 0) {
            show_error_box("错误", error_box_text(code, message));
        }
    } else {
        show_error_box("错误", error_box_text(code, message));
    }
    terminate_process(-1);
}

}  // namespace platform

namespace platform::detail {

void write_error_box_to_stderr(const std::string& caption, const std::string& text) {
    std::string lines = caption + "\n";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        lines.push_back(text[i]);
    }
    if (lines.back() != '\n') {
        lines.push_back('\n');
    }
    std::string utf8;
    try {
        utf8 = gbk_to_utf8(lines);
    } catch (...) {
        utf8 = lines;  // out of memory while failing: the raw bytes are better than nothing
    }
    write_stderr(utf8);
}

}  // namespace platform::detail
