// Standard streams over pack entries and text translation, for the pack-file
// layer.
//
// An entry stream reads `length` bytes at `offset` of a pack file as if they
// were a file of their own: positions (ftell, fseek) count from the entry's
// first byte and reading stops at its last, so feof is raised at the entry's
// end. A scrambled entry is unscrambled as it is read. No copy is made.
//
// A text stream wraps another stream (and owns it): reads drop the CR of
// every CR LF pair, writes turn every LF into CR LF, so text written by the
// program has CR LF on disk as the data files do. Positions count the
// translated characters; a text stream open for writing can only tell its
// position, one open for reading can seek anywhere (by reading from the start).
//
// Both are ordinary FILE* streams closed with fclose. Any thread; a stream is
// used by one thread at a time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

struct PackReadFile;

// Reads through the pack's shared descriptor, which the stream holds until
// it is closed. nullptr when the stream cannot be made.
FILE* streams_open_entry(std::shared_ptr<PackReadFile> pack_file, uint64_t offset, uint64_t length,
                         bool scrambled);
// `mode` is the caller's mode ("r", "w+", ...; a "t" or "b" in it is ignored).
// nullptr (and `inner` closed) when the stream cannot be made.
FILE* streams_open_text(FILE* inner, const char* mode);
// The caller's mode without its "t", with "b" added: the mode that opens the
// file under a text stream.
void streams_binary_mode(const char* mode, char out[8]);
