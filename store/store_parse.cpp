// Scanner and parser of the ".str" format.
//
// The scanner is hand-written: in each state every rule that can start at the
// cursor is measured, the longest match wins and a tie goes to the rule
// listed first (integer, float, data, quoted text, bare text). No token
// crosses a line feed, so the scanner keeps the whole current line in its
// buffer and a token's text stays valid until the next call.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/etrace.h"
#include "store/store.h"
#include "store/store_format.h"
#include "store/store_internal.h"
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
// The first line feed in [from, to), or NULL. Lines are short, so this
// looks at eight bytes at a time itself rather than calling memchr per line:
// a byte of (word ^ 0x0a0a..) is zero exactly where the word holds a line feed.
static_assert(std::endian::native == std::endian::little,
              "find_line_feed reads words little-endian");
const char* find_line_feed(const char* from, const char* to) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const char* p = from;
  for (; to - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    uint64_t x = word ^ (kOnes * uint64_t('\n'));
    uint64_t zero_bytes = (x - kOnes) & ~x & kHighs;
    if (zero_bytes) return p + std::countr_zero(zero_bytes) / 8;  // little-endian byte order
  }
  for (; p < to; ++p)
    if (*p == '\n') return p;
  return nullptr;
}

void load_line(StoreLexer* L) {
  ++L->line_number;
  size_t search = L->pos;
  for (;;) {
    if (const char* lf = find_line_feed(L->buffer + search, L->buffer + L->data_end)) {
      size_t at = size_t(lf - L->buffer);
      // A line ends before the CR of its CR LF. A binary stream still holds
      // the CR that a text-mode read drops before the LF, so it goes first.
      size_t end = at;
      if (L->translate_crlf && end > L->pos && L->buffer[end - 1] == '\r') --end;
      if (end > L->pos && L->buffer[end - 1] == '\r') --end;
      L->line_end = end;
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
      if (L->capacity >= STORE_LEX_MAX_LINE)
        scanner_failure(L, "a line is longer than the scanner's limit");
      size_t grown = std::min(L->capacity * 2, STORE_LEX_MAX_LINE);
      char* bigger = static_cast<char*>(std::realloc(L->buffer, grown + 1));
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

// Character classes of the text rules: which characters end a key name, a
// bare section name or a bare value text, and which are blanks.
enum : uint8_t {
  kEndsKey = 1,      // ";" "="
  kEndsSection = 2,  // "]"
  kEndsValue = 4,    // "," ";" "{" "}"
  kBlank = 8,        // space, tab
  kBackslash = 16,
};

struct CharClasses {
  uint8_t of[256] = {};
  constexpr CharClasses() {
    of[uint8_t(';')] = kEndsKey | kEndsValue;
    of[uint8_t('=')] = kEndsKey;
    of[uint8_t(']')] = kEndsSection;
    of[uint8_t(',')] = of[uint8_t('{')] = of[uint8_t('}')] = kEndsValue;
    of[uint8_t(' ')] = of[uint8_t('\t')] = kBlank;
    of[uint8_t('\\')] = kBackslash;
  }
};
constexpr CharClasses kClasses;

// Text made of escape pairs and characters without the `ends` class (and
// other than backslash), neither beginning nor ending with a blank. p is not
// a blank.
size_t match_text(const char* p, const char* e, uint8_t ends, bool* escaped) {
  const char* q = p;
  const char* good = p;  // end of the last element that may end the token
  const uint8_t stop = ends | kBackslash;
  while (q < e) {
    uint8_t cls = kClasses.of[uint8_t(*q)];
    if (!(cls & (stop | kBlank))) {
      good = ++q;
      continue;
    }
    if (cls & kBackslash) {
      if (q + 1 >= e) break;  // a backslash before the line feed pairs with nothing
      *escaped = true;
      q += 2;
      good = q;
      continue;
    }
    if (cls & stop) break;
    ++q;  // a blank: part of the text only when more follows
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

// The integer rule (optional sign, digits) and the float rule (sign, then
// digits "." digits-or-nothing or "." digits, then an optional complete
// exponent) in one pass. For a float of at most 15 digits
// without an exponent, the digits as an integer and the count after the
// point are kept, from which the parser converts it exactly (see
// store_scan_float).
struct NumberMatch {
  size_t int_length = 0;
  size_t float_length = 0;
  bool simple = false;
  uint64_t mantissa = 0;
  int fraction_digits = 0;
};

NumberMatch match_number(const char* p, const char* e) {
  NumberMatch m;
  size_t i = (*p == '+' || *p == '-') ? 1 : 0;
  size_t whole = 0;
  for (; p + i < e && is_digit(p[i]); ++i, ++whole)
    m.mantissa = m.mantissa * 10 + uint64_t(p[i] - '0');
  if (whole) m.int_length = i;
  if (p + i >= e || p[i] != '.') return m;
  ++i;
  size_t fraction = 0;
  for (; p + i < e && is_digit(p[i]); ++i, ++fraction)
    m.mantissa = m.mantissa * 10 + uint64_t(p[i] - '0');
  if (whole == 0 && fraction == 0) return m;
  m.float_length = i;
  m.simple = whole + fraction <= 15;
  m.fraction_digits = int(fraction);
  if (p + i < e && (p[i] == 'e' || p[i] == 'E')) {
    size_t j = i + 1;
    if (p + j < e && (p[j] == '+' || p[j] == '-')) ++j;
    size_t exponent = count_digits(p + j, e);
    if (exponent) {
      m.float_length = j + exponent;
      m.simple = false;
    }
  }
  return m;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The digits as an integer are exact in a double and so is the power of ten,
// so one division gives the correctly rounded double: the same value as the
// general conversion.
float simple_decimal(uint64_t mantissa, int fraction_digits, bool negative) {
  float f = float(double(mantissa) / kPowersOfTen[fraction_digits]);
  return negative ? -f : f;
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

StoreToken token(StoreLexer* L, StoreToken t, size_t start, size_t length, bool escaped = false) {
  L->text = L->buffer + start;
  L->length = length;
  L->escaped = escaped;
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
    bool escaped = c == '"';
    size_t n = match_text(L->buffer + L->pos, L->buffer + L->line_end, kEndsKey, &escaped);
    if (n == 0) return token(L, STORE_TOK_BAD, L->pos, 1);
    L->state = StoreLexState::AfterKey;
    return token(L, STORE_TOK_NAME, L->pos, n, escaped);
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
  bool escaped = *p == '"';
  size_t bare = match_text(p, e, kEndsSection, &escaped);
  size_t n = std::max(quoted, bare);
  if (n == 0) return token(L, STORE_TOK_BAD, L->pos, 1);
  return token(L, STORE_TOK_NAME, L->pos, n, escaped);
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
  // Longest match; on equal lengths the earlier rule wins. Each rule is
  // measured only where its first character can begin it.
  char c = *p;
  bool escaped = c == '"';
  bool number = is_digit(c) || c == '+' || c == '-' || c == '.';
  NumberMatch n;
  if (number) n = match_number(p, e);
  size_t lengths[] = {n.int_length, n.float_length, c == '#' ? match_data(p, e) : 0,
                      c == '"' ? match_quoted(p, e) : 0, 0};
  // A bare text cannot outrun a match that ends where bare text must end.
  size_t longest = std::max({lengths[0], lengths[1], lengths[2], lengths[3]});
  if (longest == 0 || (p + longest < e && !(kClasses.of[uint8_t(p[longest])] & kEndsValue)))
    lengths[4] = match_text(p, e, kEndsValue, &escaped);
  const StoreToken kinds[] = {STORE_TOK_INT, STORE_TOK_FLOAT, STORE_TOK_DATA, STORE_TOK_STRING,
                              STORE_TOK_STRING};
  size_t best = 0;
  for (size_t i = 1; i < 5; ++i)
    if (lengths[i] > lengths[best]) best = i;
  if (lengths[best] == 0) return token(L, STORE_TOK_BAD, L->pos, 1);
  L->simple_float = best == 1 && n.simple;
  if (L->simple_float) L->float_value = simple_decimal(n.mantissa, n.fraction_digits, c == '-');
  // Up to nine digits cannot leave the 32-bit range.
  L->simple_int = best == 0 && n.int_length - (c == '+' || c == '-') <= 9;
  if (L->simple_int) L->int_value = c == '-' ? -int(n.mantissa) : int(n.mantissa);
  return token(L, kinds[best], L->pos, lengths[best], escaped);
}

}  // namespace

StoreLexer::StoreLexer(FILE* input, const char* name, bool crlf)
    : stream(input), file_name(name ? name : ""), translate_crlf(crlf) {
  buffer = static_cast<char*>(std::malloc(STORE_LEX_INITIAL_BUFFER + 1));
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

namespace {

// The common case of a float written by the writer ("12.500000"): at most 15
// digits and no exponent.
bool fast_decimal(const char* p, const char* e, float* out) {
  uint64_t mantissa = 0;
  int digits = 0, fraction = -1;
  for (; p < e; ++p) {
    if (is_digit(*p)) {
      mantissa = mantissa * 10 + uint64_t(*p - '0');
      if (++digits > 15) return false;
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;  // an exponent
    }
  }
  *out = simple_decimal(mantissa, fraction < 0 ? 0 : fraction, false);
  return true;
}

}  // namespace

float store_scan_float(const char* text, size_t length) {
  const char* p = text;
  const char* e = text + length;
  bool negative = false;
  if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (float fast; fast_decimal(p, e, &fast)) return negative ? -fast : fast;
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
  NumberMatch m = match_number(text, e);
  return m.int_length == length || m.float_length == length;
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

// Where a token stands in the scanner's buffer.
struct Span {
  size_t start;
  size_t length;
  bool escaped;
};

// The parser's working set for one load. Token texts are not copied: a line
// stays in the scanner's buffer until the next token after its end of line
// is asked for, so once the line is complete its names and texts are
// terminated and unescaped where they stand (each token is followed by a
// character that no later step of the line reads, or by the spare byte after
// the input).
struct Parser {
  StoreLexer lexer;
  Store* store;
  bool line_out_of_memory = false;
  bool any_out_of_memory = false;
  Span name{};
  Span value{};
  std::vector<int> ints;
  std::vector<float> floats;
  std::vector<Span> spans;
  std::vector<const char*> texts;

  Parser(FILE* stream, const char* file_name, Store* target, bool translate_crlf)
      : lexer(stream, file_name, translate_crlf), store(target) {}

  int int_token() const {
    return lexer.simple_int ? lexer.int_value : store_scan_int(lexer.text, lexer.length);
  }

  float float_token() const {
    return lexer.simple_float ? lexer.float_value : store_scan_float(lexer.text, lexer.length);
  }

  Span token_span() const {
    return Span{size_t(lexer.text - lexer.buffer), lexer.length, lexer.escaped};
  }

  // The span as a NUL-terminated, unescaped text (after the line's end).
  char* finish_text(Span span) {
    char* text = lexer.buffer + span.start;
    text[span.length] = '\0';
    if (span.escaped) store_unescape_string(text);
    return text;
  }

  // Runs a setter's result through the out-of-memory report. The load holds
  // the store's lock for the whole parse, so the error is read directly.
  void applied() {
    if (store->last_error == STORE_ERR_NO_MEMORY) any_out_of_memory = true;
  }

  bool section_line();
  bool key_line();
  bool list_value();

  bool quick_line();
  bool quick_section(char* p, char* e);
  bool quick_list(char* p, char* e, char* key, char* key_end);
};

// --- The quick path ---------------------------------------------------------
//
// Most lines are plain: a header or "key = value" without quotes, escapes or
// data, with an integer, a float, a bare text or a list of integers or floats.
// The quick path reads such a line in one pass over its bytes, with the same
// longest-match rules as the scanner, and applies it. Any other line, and any
// line with a syntax error, it leaves untouched for the token path, so the
// two always agree.

char* skip_blank_bytes(char* p, const char* e) {
  while (p < e && is_blank(*p)) ++p;
  return p;
}

// The first byte at or after p of a class in `stop`, or e.
char* find_class(char* p, const char* e, uint8_t stop) {
  while (p < e && !(kClasses.of[uint8_t(*p)] & stop)) ++p;
  return p;
}

// The end of [p, end) without its trailing blanks.
char* trim_blanks(const char* p, char* end) {
  while (end > p && is_blank(end[-1])) --end;
  return end;
}

// Whether the rest of a line after a header or value holds only blanks and
// a comment.
bool only_comment_left(char* p, const char* e) {
  p = skip_blank_bytes(p, e);
  return p == e || *p == ';';
}

// A value token in [p, end), as the scanner measures it: an integer or a
// float when the number rule covers all of it (the earlier rule winning a
// tie with the text), a bare text otherwise. p is not a blank, and the byte
// at end is a blank, an end of value or the line's end.
enum class QuickKind { Int, Float, Text };

struct QuickValue {
  QuickKind kind;
  int int_value;
  float float_value;
};

bool number_start(char c) { return is_digit(c) || c == '+' || c == '-' || c == '.'; }

// The value of a number token of `length` bytes at p that the match covers
// whole, as an integer when the integer rule covers it (the earlier rule).
QuickValue number_value(const NumberMatch& m, const char* p, size_t length) {
  const char c = *p;
  if (m.int_length == length) {
    // Up to nine digits cannot leave the 32-bit range.
    bool sign = c == '+' || c == '-';
    int v = m.int_length - sign <= 9 ? (c == '-' ? -int(m.mantissa) : int(m.mantissa))
                                     : store_scan_int(p, length);
    return QuickValue{QuickKind::Int, v, 0.0f};
  }
  float v = m.simple ? simple_decimal(m.mantissa, m.fraction_digits, c == '-')
                     : store_scan_float(p, length);
  return QuickValue{QuickKind::Float, 0, v};
}

QuickValue quick_value(const char* p, const char* end) {
  const size_t length = size_t(end - p);
  if (number_start(*p)) {
    NumberMatch m = match_number(p, end);
    if (m.int_length == length || m.float_length == length) return number_value(m, p, length);
  }
  return QuickValue{QuickKind::Text, 0, 0.0f};
}

// Most values are numbers: one pass measures the number at p and looks past
// it. When only blanks stand between the number's end and the end of the
// line or a byte of `ends`, the value is that number (what quick_value
// gives for the token the value ends with) and *after is that byte or the
// line's end. Otherwise the caller measures the value as a text.
bool quick_number(const char* p, char* e, uint8_t ends, QuickValue* out, char** after) {
  if (!number_start(*p)) return false;
  NumberMatch m = match_number(p, e);
  const size_t length = m.float_length ? m.float_length : m.int_length;
  if (length == 0) return false;
  char* q = skip_blank_bytes(const_cast<char*>(p) + length, e);
  if (q != e && !(kClasses.of[uint8_t(*q)] & ends)) return false;
  *out = number_value(m, p, length);
  *after = q;
  return true;
}

// Whether a value may begin with c on the quick path: quoted texts, data and
// the punctuation of lists go to the token path.
bool quick_value_start(char c) {
  return c != '"' && c != '#' && !(kClasses.of[uint8_t(c)] & (kEndsValue | kBackslash));
}

bool Parser::quick_line() {
  char* p = lexer.buffer + lexer.pos;
  char* e = lexer.buffer + lexer.line_end;
  p = skip_blank_bytes(p, e);
  if (p == e || *p == ';') return true;  // empty or only a comment
  if (*p == '[') return quick_section(p + 1, e);
  if (*p == '"' || *p == '=') return false;
  // The key name runs to the "="; a ";" or an escape before it is for the
  // token path.
  char* equals = find_class(p, e, kEndsKey | kBackslash);
  if (equals == e || *equals != '=') return false;
  char* key_end = trim_blanks(p, equals);
  char* v = skip_blank_bytes(equals + 1, e);
  const size_t key_length = size_t(key_end - p);
  if (v == e || *v == ';') {
    *key_end = '\0';
    store_detail::held_set_string(store, p, key_length, "", 0);
    applied();
    return true;
  }
  if (*v == '{') return quick_list(v + 1, e, p, key_end);
  if (!quick_value_start(*v)) return false;
  QuickValue scanned;
  char* end = nullptr;
  char* after;
  if (quick_number(v, e, kEndsValue, &scanned, &after)) {
    if (after != e && *after != ';') return false;  // a second token
  } else {
    char* stop = find_class(v, e, kEndsValue | kBackslash);
    if (stop != e && *stop != ';') return false;  // a second token or an escape
    end = trim_blanks(v, stop);
    scanned = quick_value(v, end);
  }
  *key_end = '\0';
  switch (scanned.kind) {
    case QuickKind::Int: store_detail::held_set_int(store, p, key_length, scanned.int_value); break;
    case QuickKind::Float:
      store_detail::held_set_float(store, p, key_length, scanned.float_value);
      break;
    case QuickKind::Text:
      *end = '\0';
      store_detail::held_set_string(store, p, key_length, v, size_t(end - v));
      break;
  }
  applied();
  return true;
}

bool Parser::quick_section(char* p, char* e) {
  p = skip_blank_bytes(p, e);
  if (p == e || *p == ']' || *p == '"') return false;
  char* close = find_class(p, e, kEndsSection | kBackslash);
  if (close == e || *close != ']' || !only_comment_left(close + 1, e)) return false;
  *trim_blanks(p, close) = '\0';
  store_detail::held_set_section(store, p);
  applied();
  return true;
}

// After "{": "}" or integers or floats (all of one kind) separated by
// commas, "}", then only a comment. Lists of texts go to the token path.
bool Parser::quick_list(char* p, char* e, char* key, char* key_end) {
  ints.clear();
  floats.clear();
  char* q = skip_blank_bytes(p, e);
  bool empty = q < e && *q == '}';
  QuickKind kind = QuickKind::Text;
  if (empty) {
    ++q;
  } else {
    for (bool first = true;; first = false) {
      if (q == e || !quick_value_start(*q)) return false;
      QuickValue element;
      char* stop;
      if (!quick_number(q, e, kEndsValue, &element, &stop)) {
        stop = find_class(q, e, kEndsValue | kBackslash);
        element = quick_value(q, trim_blanks(q, stop));
      }
      if (stop == e || (*stop != ',' && *stop != '}')) return false;
      if (element.kind == QuickKind::Text || (!first && element.kind != kind)) return false;
      kind = element.kind;
      if (kind == QuickKind::Int)
        store_parse_append(ints, element.int_value, &line_out_of_memory);
      else
        store_parse_append(floats, element.float_value, &line_out_of_memory);
      q = stop + 1;
      if (*stop == '}') break;
      q = skip_blank_bytes(q, e);
    }
  }
  if (!only_comment_left(q, e)) return false;
  if (line_out_of_memory) return true;
  *key_end = '\0';
  const size_t key_length = size_t(key_end - key);
  if (empty)
    store_detail::held_set_ints(store, key, key_length, nullptr, 0);
  else if (kind == QuickKind::Int)
    store_detail::held_set_ints(store, key, key_length, ints.data(), int(ints.size()));
  else
    store_detail::held_set_floats(store, key, key_length, floats.data(), int(floats.size()));
  applied();
  return true;
}

bool Parser::section_line() {
  if (store_lex(&lexer) != STORE_TOK_NAME) return false;
  name = token_span();
  if (store_lex(&lexer) != STORE_TOK_CLOSE_BRACKET) return false;
  if (store_lex(&lexer) != STORE_TOK_END_OF_LINE) return false;
  store_set_section(store, finish_text(name));
  applied();
  return true;
}

bool Parser::key_line() {
  name = token_span();
  if (store_lex(&lexer) != STORE_TOK_EQUALS) return false;
  StoreToken kind = store_lex(&lexer);
  if (kind == STORE_TOK_OPEN_BRACE) return list_value();
  int int_value = 0;
  float float_value = 0.0f;
  switch (kind) {
    case STORE_TOK_END_OF_LINE:
      store_set_string(store, finish_text(name), "");
      applied();
      return true;
    case STORE_TOK_INT: int_value = int_token(); break;
    case STORE_TOK_FLOAT: float_value = float_token(); break;
    case STORE_TOK_STRING:
    case STORE_TOK_DATA: value = token_span(); break;
    default: return false;
  }
  if (store_lex(&lexer) != STORE_TOK_END_OF_LINE) return false;
  const char* key = finish_text(name);
  switch (kind) {
    case STORE_TOK_INT: store_set_int(store, key, int_value); break;
    case STORE_TOK_FLOAT: store_set_float(store, key, float_value); break;
    case STORE_TOK_STRING: store_set_string(store, key, finish_text(value)); break;
    default: {
      char* bytes = lexer.buffer + value.start;
      int length = int(value.length);
      store_decode_hex(bytes, &length);
      store_set_data(store, key, bytes, length);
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
  spans.clear();
  StoreToken kind = store_lex(&lexer);
  if (kind != STORE_TOK_CLOSE_BRACE) {
    if (kind != STORE_TOK_INT && kind != STORE_TOK_FLOAT && kind != STORE_TOK_STRING) return false;
    for (;;) {
      if (kind == STORE_TOK_INT)
        store_parse_append(ints, int_token(), &line_out_of_memory);
      else if (kind == STORE_TOK_FLOAT)
        store_parse_append(floats, float_token(), &line_out_of_memory);
      else
        store_parse_append(spans, token_span(), &line_out_of_memory);
      StoreToken next = store_lex(&lexer);
      if (next == STORE_TOK_CLOSE_BRACE) break;
      if (next != STORE_TOK_COMMA || store_lex(&lexer) != kind) return false;
    }
  }
  if (store_lex(&lexer) != STORE_TOK_END_OF_LINE) return false;
  if (line_out_of_memory) return true;
  const char* key = finish_text(name);
  if (kind == STORE_TOK_CLOSE_BRACE) {
    store_set_int_array_ref(store, key, nullptr, 0);
  } else if (kind == STORE_TOK_INT) {
    store_set_int_array(store, key, ints.data(), int(ints.size()));
  } else if (kind == STORE_TOK_FLOAT) {
    store_set_float_array(store, key, floats.data(), int(floats.size()));
  } else {
    texts.clear();
    for (const Span& span : spans)
      store_parse_append(texts, static_cast<const char*>(finish_text(span)), &line_out_of_memory);
    if (line_out_of_memory) return true;
    store_set_string_array(store, key, texts.data(), int(texts.size()));
  }
  applied();
  return true;
}

}  // namespace

int store_parse(FILE* stream, const char* file_name, int* out_of_memory, int* error_line,
                bool translate_crlf) {
  *out_of_memory = 0;
  Store* store = thread_context()->current_store;
  if (!store) return 1;
  // Held across the whole parse, so the quick path sets without relocking.
  std::lock_guard<std::recursive_mutex> hold(store->db->lock);
  Parser parser(stream, file_name, store, translate_crlf);
  StoreLexer& lexer = parser.lexer;
  for (;;) {
    parser.line_out_of_memory = false;
    if (lexer.advance_pending) {
      lexer.advance_pending = false;
      next_line(&lexer);
    }
    if (parser.quick_line()) {
      if (parser.line_out_of_memory) parser.any_out_of_memory = true;
      if (!lexer.line_has_lf) break;
      lexer.advance_pending = true;
      continue;
    }
    parser.line_out_of_memory = false;  // the token path reads the line afresh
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
      if (error_line) *error_line = parser.lexer.line_number;
      return 1;
    }
  }
  *out_of_memory = parser.any_out_of_memory;
  return 0;
}
