/*
 * Cuts, cleans and compares byte strings without keeping any state. The two cutting functions take
 * the first NUL as the end of the text, while the other two go by the full length of the view.
 */
#include "NetClient/nettext.h"

#include <cstring>

namespace netproto {

void text_copy(char* dst, size_t cap, std::string_view s) {
  if (cap == 0) return;
  const std::string_view t = s.substr(0, s.find('\0'));
  // One byte is kept for the terminator: with cap 8, a text of 10 bytes is cut to 7.
  const size_t n = t.size() < cap - 1 ? t.size() : cap - 1;
  if (n) std::memcpy(dst, t.data(), n);
  dst[n] = '\0';
}

std::string text_bounded(std::string_view s, size_t max_len) {
  const std::string_view t = s.substr(0, s.find('\0'));
  return std::string(t.substr(0, max_len));
}

std::string text_printable(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Where char is signed, bytes above 127 would be negative and be blanked too without this
    // cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = ' ';
  }
  return out;
}

bool text_equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace netproto
