/*
 * Turns a translated text and its arguments into a finished string in two passes over the same
 * format. The first pass walks the directives with `directive` and `matches` and touches no
 * argument value. Only when number, order and kind agree does the second pass hand each directive
 * to `snprintf`; otherwise the raw text is copied out and the result is false.
 */
#include "career/career_format.h"

#include <cstdio>
#include <string>

namespace {

// The directive starting at format[at] ('%'): its length, and its
// conversion character (0 for one we do not take).
size_t directive(const char* format, size_t at, char* conversion) {
  // For "%-20s" the loops skip the flag and the width, so the length is 5 and the conversion 's'.
  // A precision such as "%.2s" stops at the dot and gives 0.
  size_t i = at + 1;
  while (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '0' ||
         format[i] == '#')
    ++i;
  while (format[i] >= '0' && format[i] <= '9') ++i;
  const char c = format[i];
  *conversion = (c == 'd' || c == 's' || c == 'c' || c == '%') ? c : 0;
  // At the end of the text the terminator is not counted, so a scan by this length cannot step
  // past it.
  return c ? i - at + 1 : i - at;
}

bool matches(char conversion, const CareerArg& arg) {
  return (conversion == 'd' && arg.kind == CareerArg::kInt) ||
         (conversion == 's' && arg.kind == CareerArg::kText) ||
         (conversion == 'c' && arg.kind == CareerArg::kChar);
}

}  // namespace

bool career_format(char* out, size_t size, const char* format,
                   std::initializer_list<CareerArg> args) {
  if (!out || size == 0) return false;
  if (!format) format = "";
  // Check first: every directive against its argument, and no argument left.
  const CareerArg* next = args.begin();
  for (size_t at = 0; format[at];) {
    if (format[at] != '%') {
      ++at;
      continue;
    }
    char conversion = 0;
    const size_t length = directive(format, at, &conversion);
    if (conversion == 0) {
      std::snprintf(out, size, "%s", format);
      return false;
    }
    if (conversion != '%') {
      if (next == args.end() || !matches(conversion, *next)) {
        std::snprintf(out, size, "%s", format);
        return false;
      }
      ++next;
    }
    at += length;
  }
  // Arguments left over count as a mismatch too.
  if (next != args.end()) {
    std::snprintf(out, size, "%s", format);
    return false;
  }
  // Then format directive by directive with the checked arguments.
  std::string text;
  next = args.begin();
  // One formatted argument is cut to 511 characters here; literal text goes straight into `text`.
  char piece[512];
  for (size_t at = 0; format[at];) {
    if (format[at] != '%') {
      text += format[at++];
      continue;
    }
    char conversion = 0;
    const size_t length = directive(format, at, &conversion);
    const std::string spec(format + at, length);
    if (conversion == '%') {
      text += '%';
    } else {
      const CareerArg& a = *next++;
      if (conversion == 'd') std::snprintf(piece, sizeof piece, spec.c_str(), a.i);
      if (conversion == 's') std::snprintf(piece, sizeof piece, spec.c_str(), a.s);
      if (conversion == 'c') std::snprintf(piece, sizeof piece, spec.c_str(), a.c);
      text += piece;
    }
    at += length;
  }
  // A result longer than `out` is cut to size - 1 characters and still returns true.
  std::snprintf(out, size, "%s", text.c_str());
  return true;
}
