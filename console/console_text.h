// Text helpers of the console's file routines.
// - trim_blanks: the text without leading and trailing blanks (space, tab).
// - normalize_line_breaks: every lone CR and lone LF becomes CRLF.
// - encode_console_value / decode_console_value: the value escape codec with the console's
//   token "\换行\" (mode 1 after normalize_line_breaks / decoding).
// - console_break_to_token / console_token_to_break: only line breaks <-> "\换行\" (the product
//   files' 属性 values; "[", "]" and "=" stay as they are), read by whole GBK characters: a lone
//   lead byte written before a line break comes back as one byte (ini::decode_line_break_token).
// - split_code_lines: pieces between CRLF, lone LF and lone CR, empty pieces left out.
// - from_write: an INI engine result as a console result.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"
#include "console/console_files.h"

namespace console {

std::string_view trim_blanks(std::string_view text);
std::string normalize_line_breaks(std::string_view text);
std::string encode_console_value(std::string_view text);
std::string decode_console_value(std::string_view stored);
std::string console_break_to_token(std::string_view text);
std::string console_token_to_break(std::string_view stored);
std::vector<std::string_view> split_code_lines(std::string_view text);
ConsoleResult from_write(const ini::WriteResult& result);

}  // namespace console
