// The ".str" text format: scanner, parser and writer.
//
// A file is lines of section headers ("[name]") and assignments
// ("key = value") with typed values: integers, floats, strings, hexadecimal
// data ("#0a1b"), and one-line arrays of one element type ("{1,2,3}", "{ }").
// ";" starts a comment outside names and texts; a backslash escapes the next
// character. A CR before a line feed belongs to the line feed, so files read
// with or without the pack layer's text-mode translation scan alike.
//
// Round trips keep types: the writer quotes every text that would scan as a
// number, escapes ";" and "=" in key names also inside quotes, and writes
// zero-length data as a lone "#", which scans as data of no bytes.
//
// The scanner holds its state in a `StoreLexer` per load, so loads on
// different threads do not meet. It reads its stream in blocks of 8192 bytes
// into a buffer of 16384 bytes that doubles for a longer line, up to
// STORE_LEX_MAX_LINE bytes; a longer line, a read error or no memory for the
// buffer is fatal, naming the file.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

struct StoreSection;

constexpr size_t STORE_LEX_BLOCK = 8192;
constexpr size_t STORE_LEX_INITIAL_BUFFER = 16384;
constexpr size_t STORE_LEX_MAX_LINE = size_t(16) << 20;

enum StoreToken {
  STORE_TOK_END,            // end of input
  STORE_TOK_BAD,            // no rule matches here
  STORE_TOK_OPEN_BRACKET,   // "["
  STORE_TOK_CLOSE_BRACKET,  // "]"
  STORE_TOK_NAME,           // a section or key name (still escaped)
  STORE_TOK_EQUALS,         // "="
  STORE_TOK_INT,
  STORE_TOK_FLOAT,
  STORE_TOK_DATA,         // "#" and hexadecimal pairs
  STORE_TOK_STRING,       // quoted or bare text (still escaped)
  STORE_TOK_OPEN_BRACE,   // "{"
  STORE_TOK_COMMA,        // ","
  STORE_TOK_CLOSE_BRACE,  // "}"
  STORE_TOK_END_OF_LINE,  // the line feed (or end of input) after a header or value
};

enum class StoreLexState { Line, Section, AfterSection, AfterKey, Value };

struct StoreLexer {
  FILE* stream = nullptr;
  const char* file_name = "";  // for fatal messages
  char* buffer = nullptr;
  size_t capacity = 0;   // bytes of input the buffer can hold; one spare byte follows
  size_t data_end = 0;   // bytes of the buffer that hold input
  size_t pos = 0;        // next byte to scan
  size_t line_end = 0;   // the line feed (or the CR before it, or data_end at end of input)
  size_t line_next = 0;  // the first byte of the next line
  bool line_has_lf = false;
  int line_number = 0;  // of the line being scanned, from 1
  bool eof = false;
  bool translate_crlf = false;  // binary stream: a line's CR LF also loses the CR a text read drops
  bool advance_pending =
      false;  // the line feed of an end-of-line token is consumed on the next call
  StoreLexState state = StoreLexState::Line;
  const char* text = nullptr;  // the last token's text, valid until the next call
  size_t length = 0;
  bool escaped = false;       // the token may hold a quote or escape pair to undo
  bool simple_float = false;  // a float token already converted into float_value
  float float_value = 0.0f;
  bool simple_int = false;  // an integer token already converted into int_value
  int int_value = 0;

  StoreLexer(FILE* input, const char* name, bool crlf = false);
  ~StoreLexer();
  StoreLexer(const StoreLexer&) = delete;
  StoreLexer& operator=(const StoreLexer&) = delete;
};

// The next token; its text is in lexer->text / lexer->length.
StoreToken store_lex(StoreLexer* lexer);

// Parses the stream into the calling thread's current store, applying each
// line when its end is reached. Returns 0 when the whole input is accepted,
// nonzero at the first syntax error (the lines before it stay applied).
// `*out_of_memory` is set when a line was skipped for want of memory.
// `*error_line` receives the number of the line where the parse stopped.
// With `translate_crlf` the stream is binary and the CR before each LF is
// dropped as a text-mode stream would drop it (only a line's last CR can be
// followed by a LF, so the scanner drops it where it finds the line's end).
int store_parse(FILE* stream, const char* file_name, int* out_of_memory, int* error_line = nullptr,
                bool translate_crlf = false);

// Unescapes a NUL-terminated name or text in place: a leading double quote is
// dropped, and with it a final one when the token is longer than one
// character; then "\a" "\b" "\f" "\n" "\r" "\t" "\v" become their control
// characters, "\0" takes up to three more characters (octal digits taken in,
// others dropped, kept in 8 bits), and any other pair gives its second
// character. A backslash as the last character stays.
void store_unescape_string(char* token);
// Decodes "#" and hexadecimal digit pairs into bytes at the start of the
// token, skipping other characters; a lone last digit is dropped.
// `*length` holds the token's length on entry and the byte count on return,
// which is also the result.
int store_decode_hex(char* token, int* length);
// Token texts to numbers, independent of the locale. Integers saturate at the
// ends of the 32-bit range; floats are read as doubles, saturate at the
// largest finite float and are then rounded to float.
int store_scan_int(const char* text, size_t length);
float store_scan_float(const char* text, size_t length);
// True when the whole text would scan as an integer or a float value.
bool store_text_scans_as_number(const char* text, size_t length);

// The writer. A text is quoted when it begins or ends with a blank or a line
// feed, consists only of digits, white space and ".", or would scan as a
// number. `key_name` selects the rules for key names.
void store_append_string(std::string& out, const char* text, bool key_name);
// One section in the saved layout (see store_write.cpp); `name` NULL for the
// root section, which has no header.
void store_append_section(std::string& out, const char* name, const StoreSection* section);
void store_write_string(const char* text, FILE* stream);
void store_write_section(FILE* stream, const char* name, const StoreSection* section);
