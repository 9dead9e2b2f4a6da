// The bytes of a list file as UTF-8 text, whichever way a Windows tool wrote
// it: a UTF-8 byte-order mark (Notepad's "UTF-8 with BOM", PowerShell 5's
// `Out-File -Encoding UTF8`) is dropped, and UTF-16 with its mark, little-
// or big-endian (PowerShell 5's `>`, Notepad's "UTF-16"), becomes UTF-8.
// A list without a mark is taken byte for byte, as it always was.
//
//   EF BB BF ...   UTF-8, the mark dropped
//   FF FE ...      UTF-16 LE: two bytes a unit, the low byte first
//   FE FF ...      UTF-16 BE
//
// In UTF-16 a surrogate without its other half, or an odd last byte, reads
// as U+FFFD: such a line names no file, and is skipped saying so.
#pragma once
#include <cstdio>
#include <string>

struct ListStream {
  enum Form { unread, bytes, utf16_le, utf16_be };

  explicit ListStream(std::FILE* list) : file(list) {}

  std::FILE* file;
  Form form = unread;
  std::string ahead;        // bytes read and not yet given: a mark that was none, a letter's UTF-8
  std::size_t taken = 0;    // of `ahead`
  int pending_unit = -1;    // a UTF-16 unit read after a lone high surrogate
};

// The next byte of the text; EOF at its end or on a read error.
int list_get(ListStream* list);
// Whether the file could not be read.
bool list_failed(const ListStream* list);
