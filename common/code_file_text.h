// Code files as the operator brings them (the settings window's and the console's imports):
// - code_file_text: the text of a code file as GBK. A file that starts with the UTF-8 byte-order
//   mark, or is valid UTF-8 holding a multi-byte sequence, is UTF-8 and is converted; any other
//   file is GBK as it stands. Refused (the error is the 1-based line, counting every line break:
//   CRLF, lone CR and lone LF) when a line holds a character GBK cannot hold, or bytes that are
//   neither valid UTF-8 nor valid GBK.
// - is_valid_gbk: every byte sequence of the text is a GBK character.
// Pure text routines over platform/codepage.h; no file is touched.
#pragma once
#include <string>
#include <string_view>

#include "common/result.h"

namespace helpers {

helpers::Result<std::string, int> code_file_text(std::string_view bytes);
bool is_valid_gbk(std::string_view text);

}  // namespace helpers
