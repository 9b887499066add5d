// Language texts used as formats. A translated text is outside data: its
// directives are checked against the arguments the caller gives before any
// is read, so a wrong translation shows its text unformatted and never
// reads an argument of the wrong type.
//
// Directives understood: %d (an int argument), %s (a text), %c (a char) and
// %%, each with optional flags and a width ("%3d", "%-20s"). Main thread
// only.
#pragma once
#include <cstddef>
#include <initializer_list>

struct CareerArg {
  enum Kind { kInt, kText, kChar } kind;
  int i = 0;
  const char* s = "";
  char c = 0;
  CareerArg(int v) : kind(kInt), i(v) {}
  CareerArg(const char* v) : kind(kText), s(v ? v : "") {}
  CareerArg(char v) : kind(kChar), c(v) {}
};

// Formats into `out` (size bytes, always terminated). Returns false, with
// the text copied as it stands, when its directives do not match `args`
// in number, order and kind.
bool career_format(char* out, size_t size, const char* format,
                   std::initializer_list<CareerArg> args);
