// Windows-1252, the program's 8-bit text (its fonts draw 8-bit characters),
// and UTF-8, the host's text: the conversion at the boundary where typed
// text and the clipboard come in.
#pragma once
#include <string>

namespace plat {

// Each UTF-8 character that Windows-1252 has becomes its byte; others (and
// broken sequences) are dropped, as are control characters below 32.
std::string utf8_to_windows1252(const std::string& utf8);
// The clipboard's text in Windows-1252; "" when it is empty or there is no
// video.
std::string clipboard_text_1252();

}  // namespace plat
