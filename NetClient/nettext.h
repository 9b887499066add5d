// Text helpers for what crosses the wire: bounded copies that always end in
// a NUL, the check that a peer's text may be shown or logged, and the
// case-blind comparison by which track and car names are matched. Texts are
// 8-bit (Windows-1252) bytes. Pure functions; any thread.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace netproto {

// Copies at most cap - 1 bytes of `s` (up to its first NUL) into `dst` and
// terminates it; cap 0 writes nothing.
void text_copy(char* dst, size_t cap, std::string_view s);
template <size_t N>
void text_copy(char (&dst)[N], std::string_view s) {
  text_copy(dst, N, s);
}

// `s` cut at its first NUL and to at most `max_len` bytes.
std::string text_bounded(std::string_view s, size_t max_len);

// `s` with every control character (below 32, and 127) replaced by a blank,
// for a terminal or a log line.
std::string text_printable(std::string_view s);

// True when a and b are equal ignoring the case of ASCII letters.
bool text_equal_nocase(std::string_view a, std::string_view b);

}  // namespace netproto
