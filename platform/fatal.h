// Fatal run-time faults. raise_fatal() hands the fault to the installed handler; when none is
// installed, when a fault is raised while another is being reported, or when the handler
// returns 0, the platform's error box is shown (caption "错误"; text "运行时出错!" CRLF CRLF,
// then "错误代码：" code CRLF CRLF when the code is not 0, then "错误信息：" message CRLF when
// the message is not empty). Then the process ends with exit code -1 at once, without running
// any exit routine (atexit handlers, static destructors, library unload notifications).
// The error box is a message box on Windows and standard error (UTF-8) on Linux; on Windows the
// environment variable CARDBOT_ERROR_BOX=stderr sends it to standard error as well.
#pragma once
#include <string>

namespace platform {

using FatalHandler = int (*)(int code, const std::string& message);

void set_fatal_handler(FatalHandler handler);
[[noreturn]] void raise_fatal(int code, const std::string& message);
std::string error_box_text(int code, const std::string& message);
void show_error_box(const std::string& caption, const std::string& text);
[[noreturn]] void terminate_process(int exit_code);

}  // namespace platform
