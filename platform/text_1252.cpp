/*
 * Decodes UTF-8 by hand into code points and maps each to one byte through byte_of, dropping what
 * has none. The clipboard function fetches SDL's text and sends it through the same conversion.
 */
#include "platform/text_1252.h"

#include <SDL.h>

#include <cstdint>

namespace plat {

namespace {

// Code points of the bytes 0x80 .. 0x9F; 0 where the byte has none.
constexpr uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int byte_of(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return int(cp);
  if (cp >= 0xA0 && cp <= 0xFF) return int(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] && kHigh[i] == cp) return 0x80 + i;
  return -1;
}

}  // namespace

std::string utf8_to_windows1252(const std::string& utf8) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const uint32_t c = s[i];
    uint32_t cp = 0;
    size_t len = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      ++i;  // a stray continuation byte
      continue;
    }
    bool ok = i + len <= n;
    // ok is tested first, so a sequence cut off by the end of the text is never read past it.
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      // The euro sign E2 82 AC starts as 2, grows to 0x82 and then 0x20AC, which byte_of finds at
      // index 0 and returns as 0x80.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) {
      // Only the lead byte is skipped, so C3 41 still yields the letter A.
      ++i;
      continue;
    }
    i += len;
    const int b = byte_of(cp);
    if (b >= 0) out.push_back(char(b));
  }
  return out;
}

std::string clipboard_text_1252() {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return "";
  char* text = SDL_GetClipboardText();
  if (!text) return "";
  std::string out = utf8_to_windows1252(text);
  SDL_free(text);
  return out;
}

}  // namespace plat
