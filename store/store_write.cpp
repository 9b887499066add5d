// The ".str" writer.
//
// Layout: the root section's keys first, without a header; then each named
// section that holds a key to save, as a line feed, "[", the name, "]" and two
// line feeds, so every header has an empty line above and below. Each key is
// written as its name, " = ", the value and a line feed. Values: int as
// "%d"; float as "%f" (six decimals, "C" formatting); string by the text
// writer; data as "#" and two lower-case hexadecimal digits per byte; int and
// float arrays as "{1,2,3}" without blanks; string arrays as texts separated
// by ","; a zero-length array as "{ }"; any other type as "#error".
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "store/store.h"
#include "store/store_format.h"

namespace {

bool is_blank_or_lf(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Only digits, white space and "." (or a text that would otherwise scan as a
// number) is quoted so that it reads back as a text.
bool needs_quotes(const char* text, size_t n) {
  if (is_blank_or_lf(text[0]) || is_blank_or_lf(text[n - 1])) return true;
  bool numberish = true;
  for (size_t i = 0; i < n && numberish; ++i)
    numberish = (text[i] >= '0' && text[i] <= '9') || is_space(text[i]) || text[i] == '.';
  return numberish || store_text_scans_as_number(text, n);
}

void append_int(std::string& out, int value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// "%f" of the float widened to double. An infinity is written as the largest
// finite float of its sign, which is what the scanner makes of a float beyond
// the range, so the key stays a float.
void append_float(std::string& out, float value) {
  if (std::isinf(value)) value = std::signbit(value) ? -FLT_MAX : FLT_MAX;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, double(value), std::chars_format::fixed, 6);
  out.append(buf, r.ptr);
}

void append_value(std::string& out, const StoreKey* key) {
  static const char kHex[] = "0123456789abcdef";
  switch (key->type & STORE_TYPE_MASK) {
    case STORE_INT: append_int(out, key->value.i); break;
    case STORE_FLOAT: append_float(out, key->value.f); break;
    case STORE_STRING:
      store_append_string(out, static_cast<const char*>(key->value.p), false);
      break;
    case STORE_DATA: {
      out += '#';
      const auto* bytes = static_cast<const unsigned char*>(key->value.p);
      for (int i = 0; i < key->count; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
      }
      break;
    }
    case STORE_INT_ARRAY:
    case STORE_FLOAT_ARRAY:
    case STORE_STRING_ARRAY: {
      out += '{';
      for (int i = 0; i < key->count; ++i) {
        if (i) out += ',';
        switch (key->type & STORE_TYPE_MASK) {
          case STORE_INT_ARRAY: append_int(out, static_cast<const int*>(key->value.p)[i]); break;
          case STORE_FLOAT_ARRAY:
            append_float(out, static_cast<const float*>(key->value.p)[i]);
            break;
          default:
            store_append_string(out, static_cast<const char* const*>(key->value.p)[i], false);
            break;
        }
      }
      out += '}';
      break;
    }
    case STORE_EMPTY_ARRAY: out += "{ }"; break;
    default: out += "#error"; break;
  }
}

}  // namespace

void store_append_string(std::string& out, const char* text, bool key_name) {
  size_t n = std::strlen(text);
  if (n == 0) {
    out += "\"\"";
    return;
  }
  bool quoted = needs_quotes(text, n);
  if (quoted) out += '"';
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case 7: out += "\\a"; break;
      case 8: out += "\\b"; break;
      case 9: out += "\\t"; break;
      case 10: out += "\\n"; break;
      case 11: out += "\\v"; break;
      case 12: out += "\\f"; break;
      case 13: out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case ';':
      case '=':
        // A key name ends at ";" or "=" even inside quotes.
        if (!quoted || key_name) out += '\\';
        out += char(c);
        break;
      case '#':
      case ',':
      case '[':
      case ']':
      case '{':
      case '}':
        if (!quoted) out += '\\';
        out += char(c);
        break;
      default:
        if (c >= ' ' && c <= '~') {
          out += char(c);
        } else {
          out += "\\0";
          out += char('0' + (c >> 6));
          out += char('0' + ((c >> 3) & 7));
          out += char('0' + (c & 7));
        }
        break;
    }
  }
  if (quoted) out += '"';
}

void store_append_section(std::string& out, const char* name, const StoreSection* section) {
  bool any = false;
  for (const StoreKey* k = section->first_key; k && !any; k = k->next)
    any = (k->type & STORE_SAVE) != 0;
  if (!any) return;
  if (name) {
    out += "\n[";
    store_append_string(out, name, false);
    out += "]\n\n";
  }
  for (const StoreKey* k = section->first_key; k; k = k->next) {
    if (!(k->type & STORE_SAVE)) continue;
    store_append_string(out, k->name, true);
    out += " = ";
    append_value(out, k);
    out += '\n';
  }
}

void store_write_string(const char* text, FILE* stream) {
  std::string out;
  store_append_string(out, text, false);
  std::fwrite(out.data(), 1, out.size(), stream);
}

void store_write_section(FILE* stream, const char* name, const StoreSection* section) {
  std::string out;
  store_append_section(out, name, section);
  std::fwrite(out.data(), 1, out.size(), stream);
}
