// Scanner and parser of the ".str" format.
//
// The scanner is hand-written: in each state every rule that can start at the
// cursor is measured, the longest match wins and a tie goes to the rule
// listed first (integer, float, data, quoted text, bare text). No token
// crosses a line feed, so the scanner keeps the whole current line in its
// buffer and a token's text stays valid until the next call.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "store/store.h"
#include "store/store_format.h"
#include "store/thread_context.h"

namespace {

[[noreturn]] void scanner_failure(const StoreLexer* lexer, const char* reason) {
  ETRACE_FATAL("Error reading settings file %s:\n%s", lexer->file_name, reason);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal(char c) { return c >= '0' && c <= '7'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Finds the line feed that ends the line at lexer->pos, reading more input
// (and growing the buffer) until the whole line is held.
void load_line(StoreLexer* L) {
  size_t search = L->pos;
  for (;;) {
    if (const void* lf = std::memchr(L->buffer + search, '\n', L->data_end - search)) {
      size_t at = size_t(static_cast<const char*>(lf) - L->buffer);
      L->line_end = (at > L->pos && L->buffer[at - 1] == '\r') ? at - 1 : at;
      L->line_next = at + 1;
      L->line_has_lf = true;
      return;
    }
    search = L->data_end;
    if (L->eof) {
      L->line_end = L->line_next = L->data_end;
      L->line_has_lf = false;
      return;
    }
    if (L->pos > 0) {  // drop the lines already scanned
      std::memmove(L->buffer, L->buffer + L->pos, L->data_end - L->pos);
      L->data_end -= L->pos;
      search -= L->pos;
      L->pos = 0;
    }
    if (L->data_end == L->capacity) {
      if (L->capacity >= STORE_LEX_MAX_LINE) scanner_failure(L, "a line is longer than the scanner's limit");
      size_t grown = std::min(L->capacity * 2, STORE_LEX_MAX_LINE);
      char* bigger = static_cast<char*>(std::realloc(L->buffer, grown));
      if (!bigger) scanner_failure(L, "out of memory for the scanner's buffer");
      L->buffer = bigger;
      L->capacity = grown;
    }
    size_t want = std::min(STORE_LEX_BLOCK, L->capacity - L->data_end);
    size_t got = std::fread(L->buffer + L->data_end, 1, want, L->stream);
    if (got < want) {
      if (std::ferror(L->stream)) scanner_failure(L, "read error");
      L->eof = true;
    }
    L->data_end += got;
  }
}

void next_line(StoreLexer* L) {
  L->pos = L->line_next;
  load_line(L);
}

// --- Rule measures: the length of the rule's match at p, 0 for none --------

// Text made of escape pairs and characters outside `stops` (and other than
// backslash), neither beginning nor ending with a blank. p is not a blank.
size_t match_text(const char* p, const char* e, const char* stops) {
  const char* q = p;
  const char* good = p;  // end of the last element that may end the token
  while (q < e) {
    char c = *q;
    if (c == '\\') {
      if (q + 1 >= e) break;  // a backslash before the line feed pairs with nothing
      q += 2;
      good = q;
      continue;
    }
    if (std::strchr(stops, c) && c != '\0') break;
    ++q;
    if (!is_blank(c)) good = q;
  }
  return size_t(good - p);
}

// A double quote, escape pairs and characters other than quote and
// backslash, a double quote.
size_t match_quoted(const char* p, const char* e) {
  if (*p != '"') return 0;
  for (const char* q = p + 1; q < e;) {
    if (*q == '"') return size_t(q + 1 - p);
    if (*q == '\\') {
      if (q + 1 >= e) return 0;
      q += 2;
    } else {
      ++q;
    }
  }
  return 0;
}

size_t count_digits(const char* p, const char* e) {
  const char* q = p;
  while (q < e && is_digit(*q)) ++q;
  return size_t(q - p);
}

size_t match_int(const char* p, const char* e) {
  size_t i = (*p == '+' || *p == '-') ? 1 : 0;
  size_t d = count_digits(p + i, e);
  return d ? i + d : 0;
}

// Sign, then digits "." digits-or-nothing or "." digits, then an optional
// complete exponent.
size_t match_float(const char* p, const char* e) {
  size_t i = (*p == '+' || *p == '-') ? 1 : 0;
  size_t whole = count_digits(p + i, e);
  i += whole;
  if (p + i >= e || p[i] != '.') return 0;
  ++i;
  size_t fraction = count_digits(p + i, e);
  if (whole == 0 && fraction == 0) return 0;
  i += fraction;
  if (p + i < e && (p[i] == 'e' || p[i] == 'E')) {
    size_t j = i + 1;
    if (p + j < e && (p[j] == '+' || p[j] == '-')) ++j;
    size_t exponent = count_digits(p + j, e);
    if (exponent) i = j + exponent;
  }
  return i;
}

// "#" and zero or more pairs of hexadecimal digits. A lone "#" is data of no
// bytes: that is how the writer saves empty data, and the writer never leaves
// a "#" of a text unescaped.
size_t match_data(const char* p, const char* e) {
  if (*p != '#') return 0;
  const char* q = p + 1;
  while (q + 1 < e && hex_value(q[0]) >= 0 && hex_value(q[1]) >= 0) q += 2;
  return size_t(q - p);
}

StoreToken token(StoreLexer* L, StoreToken t, size_t start, size_t length) {
  L->text = L->buffer + start;
  L->length = length;
  L->pos = start + length;
  return t;
}

void skip_blanks(StoreLexer* L) {
  while (L->pos < L->line_end && is_blank(L->buffer[L->pos])) ++L->pos;
}

void skip_comment(StoreLexer* L) {
  if (L->pos < L->line_end && L->buffer[L->pos] == ';') L->pos = L->line_end;
}

StoreToken end_of_line(StoreLexer* L) {
  L->state = StoreLexState::Line;
  L->advance_pending = L->line_has_lf;
  return token(L, STORE_TOK_END_OF_LINE, L->pos, 0);
}

StoreToken lex_line(StoreLexer* L) {
  for (;;) {
    skip_blanks(L);
    if (L->pos == L->line_end) {
      if (!L->line_has_lf) return token(L, STORE_TOK_END, L->pos, 0);
      next_line(L);
      continue;
    }
    char c = L->buffer[L->pos];
    if (c == ';') {
      L->pos = L->line_end;
      continue;
    }
    if (c == '[') {
      L->state = StoreLexState::Section;
      return token(L, STORE_TOK_OPEN_BRACKET, L->pos, 1);
    }
    if (c == '=') return token(L, STORE_TOK_BAD, L->pos, 1);
    size_t n = match_text(L->buffer + L->pos, L->buffer + L->line_end, ";=");
    if (n == 0) return token(L, STORE_TOK_BAD, L->pos, 1);
    L->state = StoreLexState::AfterKey;
    return token(L, STORE_TOK_NAME, L->pos, n);
  }
}

StoreToken lex_section(StoreLexer* L) {
  skip_blanks(L);
  if (L->pos == L->line_end)
    return token(L, L->line_has_lf ? STORE_TOK_BAD : STORE_TOK_END, L->pos, 0);
  const char* p = L->buffer + L->pos;
  const char* e = L->buffer + L->line_end;
  if (*p == ']') {
    L->state = StoreLexState::AfterSection;
    return token(L, STORE_TOK_CLOSE_BRACKET, L->pos, 1);
  }
  size_t quoted = match_quoted(p, e);
  size_t bare = match_text(p, e, "]");
  size_t n = std::max(quoted, bare);
  if (n == 0) return token(L, STORE_TOK_BAD, L->pos, 1);
  return token(L, STORE_TOK_NAME, L->pos, n);
}

StoreToken lex_after_section(StoreLexer* L) {
  skip_blanks(L);
  skip_comment(L);
  if (L->pos == L->line_end) return end_of_line(L);
  return token(L, STORE_TOK_BAD, L->pos, 1);
}

StoreToken lex_after_key(StoreLexer* L) {
  skip_blanks(L);
  if (L->pos == L->line_end)
    return token(L, L->line_has_lf ? STORE_TOK_BAD : STORE_TOK_END, L->pos, 0);
  if (L->buffer[L->pos] != '=') return token(L, STORE_TOK_BAD, L->pos, 1);
  L->state = StoreLexState::Value;
  return token(L, STORE_TOK_EQUALS, L->pos, 1);
}

StoreToken lex_value(StoreLexer* L) {
  skip_blanks(L);
  skip_comment(L);
  if (L->pos == L->line_end) return end_of_line(L);
  const char* p = L->buffer + L->pos;
  const char* e = L->buffer + L->line_end;
  switch (*p) {
    case '{': return token(L, STORE_TOK_OPEN_BRACE, L->pos, 1);
    case ',': return token(L, STORE_TOK_COMMA, L->pos, 1);
    case '}': return token(L, STORE_TOK_CLOSE_BRACE, L->pos, 1);
    default: break;
  }
  // Longest match; on equal lengths the earlier rule wins.
  const size_t lengths[] = {match_int(p, e), match_float(p, e), match_data(p, e),
                            match_quoted(p, e), match_text(p, e, ",;{}")};
  const StoreToken kinds[] = {STORE_TOK_INT, STORE_TOK_FLOAT, STORE_TOK_DATA, STORE_TOK_STRING,
                              STORE_TOK_STRING};
  size_t best = 0;
  for (size_t i = 1; i < 5; ++i)
    if (lengths[i] > lengths[best]) best = i;
  if (lengths[best] == 0) return token(L, STORE_TOK_BAD, L->pos, 1);
  return token(L, kinds[best], L->pos, lengths[best]);
}

}  // namespace

StoreLexer::StoreLexer(FILE* input, const char* name) : stream(input), file_name(name ? name : "") {
  buffer = static_cast<char*>(std::malloc(STORE_LEX_INITIAL_BUFFER));
  if (!buffer) scanner_failure(this, "out of memory for the scanner's buffer");
  capacity = STORE_LEX_INITIAL_BUFFER;
  try {
    load_line(this);
  } catch (...) {  // the fatal road unwinds in tests
    std::free(buffer);
    throw;
  }
}

StoreLexer::~StoreLexer() { std::free(buffer); }

StoreToken store_lex(StoreLexer* L) {
  if (L->advance_pending) {
    L->advance_pending = false;
    next_line(L);
  }
  switch (L->state) {
    case StoreLexState::Line: return lex_line(L);
    case StoreLexState::Section: return lex_section(L);
    case StoreLexState::AfterSection: return lex_after_section(L);
    case StoreLexState::AfterKey: return lex_after_key(L);
    case StoreLexState::Value: return lex_value(L);
  }
  return STORE_TOK_BAD;
}

// --- Conversions ------------------------------------------------------------

void store_unescape_string(char* token) {
  char* r = token;
  if (*r == '"') {
    size_t n = std::strlen(token);
    if (n > 1 && token[n - 1] == '"') token[n - 1] = '\0';
    ++r;
  }
  char* w = token;
  while (*r) {
    if (r[0] != '\\' || r[1] == '\0') {
      *w++ = *r++;
      continue;
    }
    char c = r[1];
    r += 2;
    switch (c) {
      case 'a': *w++ = 7; break;
      case 'b': *w++ = 8; break;
      case 'f': *w++ = 12; break;
      case 'n': *w++ = 10; break;
      case 'r': *w++ = 13; break;
      case 't': *w++ = 9; break;
      case 'v': *w++ = 11; break;
      case '0': {
        unsigned value = 0;
        for (int k = 0; k < 3 && *r; ++k, ++r)
          if (is_octal(*r)) value = (value * 8 + unsigned(*r - '0')) & 0xFF;
        *w++ = char(value);
        break;
      }
      default: *w++ = c; break;
    }
  }
  *w = '\0';
}

int store_decode_hex(char* token, int* length) {
  int in = *length;
  int out = 0;
  int high = -1;
  for (int i = 0; i < in; ++i) {
    int v = hex_value(token[i]);
    if (v < 0) continue;  // "#", blanks, line feeds
    if (high < 0) {
      high = v;
    } else {
      token[out++] = char(high * 16 + v);
      high = -1;
    }
  }
  *length = out;
  return out;
}

int store_scan_int(const char* text, size_t length) {
  size_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  const int64_t limit = negative ? -int64_t(INT_MIN) : int64_t(INT_MAX);
  for (; i < length && is_digit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) {
      value = limit;
      break;
    }
  }
  return int(negative ? -value : value);
}

float store_scan_float(const char* text, size_t length) {
  const char* p = text;
  const char* e = text + length;
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  double value = 0.0;
  auto [end, ec] = std::from_chars(p, e, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range of a double: overflow or underflow by the decimal
    // exponent of the first significant digit.
    long leading = 0;  // significant digits before the point
    long zeros = 0;    // zeros after the point before the first significant digit
    const char* q = p;
    for (; q < e && is_digit(*q); ++q)
      if (leading > 0 || *q != '0') ++leading;
    if (q < e && *q == '.') {
      bool significant = leading > 0;
      for (++q; q < e && is_digit(*q); ++q) {
        if (significant) continue;
        if (*q == '0')
          ++zeros;
        else
          significant = true;
      }
    }
    while (q < e && *q != 'e' && *q != 'E') ++q;
    long exponent = q < e ? store_scan_int(q + 1, size_t(e - q - 1)) : 0;
    long magnitude = (leading > 0 ? leading - 1 : -(zeros + 1)) + exponent;
    value = magnitude > 0 ? double(FLT_MAX) : 0.0;
  } else if (ec != std::errc()) {
    value = 0.0;
  }
  if (value > double(FLT_MAX)) value = double(FLT_MAX);
  float result = float(value);
  return negative ? -result : result;
}

bool store_text_scans_as_number(const char* text, size_t length) {
  if (length == 0) return false;
  const char* e = text + length;
  return match_int(text, e) == length || match_float(text, e) == length;
}

// --- Parser -----------------------------------------------------------------

namespace {

// Grows a list value by one element; when memory runs out the list is
// dropped and the line marked as skipped.
template <typename T>
void store_parse_append(std::vector<T>& list, const T& value, bool* out_of_memory) {
  if (*out_of_memory) return;
  try {
    list.push_back(value);
  } catch (const std::bad_alloc&) {
    std::vector<T>().swap(list);
    *out_of_memory = true;
  }
}

// The parser's working set for one load.
struct Parser {
  StoreLexer lexer;
  Store* store;
  bool line_out_of_memory = false;
  bool any_out_of_memory = false;
  std::string name;  // the section or key name of the line, unescaped
  std::string text;  // a string value, unescaped
  std::vector<int> ints;
  std::vector<float> floats;
  std::vector<std::string> texts;

  Parser(FILE* stream, const char* file_name, Store* target) : lexer(stream, file_name), store(target) {}

  // The current token, unescaped, into `out`.
  void take_text(std::string& out) {
    if (line_out_of_memory) return;
    try {
      out.assign(lexer.text, lexer.length);
    } catch (const std::bad_alloc&) {
      line_out_of_memory = true;
      return;
    }
    if (lexer.length > 0 && (lexer.text[0] == '"' || std::memchr(lexer.text, '\\', lexer.length))) {
      store_unescape_string(out.data());
      out.resize(std::strlen(out.c_str()));
    }
  }

  // Runs a setter's result through the out-of-memory report.
  void applied() {
    if (store_get_error(store) == STORE_ERR_NO_MEMORY) any_out_of_memory = true;
  }

  bool section_line();
  bool key_line();
  bool list_value();
};

bool Parser::section_line() {
  if (store_lex(&lexer) != STORE_TOK_NAME) return false;
  take_text(name);
  if (store_lex(&lexer) != STORE_TOK_CLOSE_BRACKET) return false;
  if (store_lex(&lexer) != STORE_TOK_END_OF_LINE) return false;
  if (!line_out_of_memory) {
    store_set_section(store, name.c_str());
    applied();
  }
  return true;
}

bool Parser::key_line() {
  take_text(name);
  if (store_lex(&lexer) != STORE_TOK_EQUALS) return false;
  StoreToken value = store_lex(&lexer);
  if (value == STORE_TOK_OPEN_BRACE) return list_value();
  int int_value = 0;
  float float_value = 0.0f;
  switch (value) {
    case STORE_TOK_END_OF_LINE:
      if (!line_out_of_memory) store_set_string(store, name.c_str(), ""), applied();
      return true;
    case STORE_TOK_INT: int_value = store_scan_int(lexer.text, lexer.length); break;
    case STORE_TOK_FLOAT: float_value = store_scan_float(lexer.text, lexer.length); break;
    case STORE_TOK_STRING: take_text(text); break;
    case STORE_TOK_DATA:
      if (!line_out_of_memory) {
        try {
          text.assign(lexer.text, lexer.length);
        } catch (const std::bad_alloc&) {
          line_out_of_memory = true;
        }
      }
      break;
    default: return false;
  }
  if (store_lex(&lexer) != STORE_TOK_END_OF_LINE) return false;
  if (line_out_of_memory) return true;
  switch (value) {
    case STORE_TOK_INT: store_set_int(store, name.c_str(), int_value); break;
    case STORE_TOK_FLOAT: store_set_float(store, name.c_str(), float_value); break;
    case STORE_TOK_STRING: store_set_string(store, name.c_str(), text.c_str()); break;
    default: {
      int length = int(text.size());
      store_decode_hex(text.data(), &length);
      store_set_data(store, name.c_str(), text.data(), length);
      break;
    }
  }
  applied();
  return true;
}

// After "{": "}" or one or more values of one kind separated by commas, "}",
// then the end of the line.
bool Parser::list_value() {
  ints.clear();
  floats.clear();
  texts.clear();
  StoreToken kind = store_lex(&lexer);
  if (kind != STORE_TOK_CLOSE_BRACE) {
    if (kind != STORE_TOK_INT && kind != STORE_TOK_FLOAT && kind != STORE_TOK_STRING) return false;
    for (;;) {
      if (kind == STORE_TOK_INT) {
        store_parse_append(ints, store_scan_int(lexer.text, lexer.length), &line_out_of_memory);
      } else if (kind == STORE_TOK_FLOAT) {
        store_parse_append(floats, store_scan_float(lexer.text, lexer.length), &line_out_of_memory);
      } else {
        take_text(text);
        store_parse_append(texts, text, &line_out_of_memory);
      }
      StoreToken next = store_lex(&lexer);
      if (next == STORE_TOK_CLOSE_BRACE) break;
      if (next != STORE_TOK_COMMA || store_lex(&lexer) != kind) return false;
    }
  }
  if (store_lex(&lexer) != STORE_TOK_END_OF_LINE) return false;
  if (line_out_of_memory) return true;
  if (kind == STORE_TOK_CLOSE_BRACE) {
    store_set_int_array_ref(store, name.c_str(), nullptr, 0);
  } else if (kind == STORE_TOK_INT) {
    store_set_int_array(store, name.c_str(), ints.data(), int(ints.size()));
  } else if (kind == STORE_TOK_FLOAT) {
    store_set_float_array(store, name.c_str(), floats.data(), int(floats.size()));
  } else {
    std::vector<const char*> table;
    try {
      table.reserve(texts.size());
    } catch (const std::bad_alloc&) {
      any_out_of_memory = true;
      return true;
    }
    for (const std::string& t : texts) table.push_back(t.c_str());
    store_set_string_array(store, name.c_str(), table.data(), int(table.size()));
  }
  applied();
  return true;
}

}  // namespace

int store_parse(FILE* stream, const char* file_name, int* out_of_memory) {
  *out_of_memory = 0;
  Store* store = thread_context()->current_store;
  if (!store) return 1;
  Parser parser(stream, file_name, store);
  for (;;) {
    parser.line_out_of_memory = false;
    StoreToken first = store_lex(&parser.lexer);
    bool ok;
    if (first == STORE_TOK_END) break;
    if (first == STORE_TOK_OPEN_BRACKET)
      ok = parser.section_line();
    else if (first == STORE_TOK_NAME)
      ok = parser.key_line();
    else
      ok = false;
    if (parser.line_out_of_memory) parser.any_out_of_memory = true;
    if (!ok) {
      *out_of_memory = parser.any_out_of_memory;
      return 1;
    }
  }
  *out_of_memory = parser.any_out_of_memory;
  return 0;
}
