/*
 * Hands out a list file one byte at a time as UTF-8. The first list_get looks for a byte-order
 * mark and settles the form; after that, bytes come from `ahead` while it lasts, then straight
 * from the file or, for UTF-16, from the next decoded letter. All state between calls is in the
 * ListStream, so one stream must serve the whole file.
 */
#include "driver/list_stream.h"

#include <cstdio>
#include <string>

#include "platform/letter_case.h"

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;
// Negative so that no unit can equal it, and apart from EOF so that a half unit still yields a
// replacement letter before the end.
constexpr int ODD_BYTE = -2;

// The next UTF-16 unit; EOF at the end, ODD_BYTE when one byte was left.
int read_unit(ListStream* list) {
  if (list->pending_unit >= 0) {
    const int unit = list->pending_unit;
    list->pending_unit = -1;
    return unit;
  }
  const int first = std::getc(list->file);
  if (first == EOF) return EOF;
  const int second = std::getc(list->file);
  if (second == EOF) return std::ferror(list->file) ? EOF : ODD_BYTE;
  return list->form == ListStream::utf16_le ? first | (second << 8) : (first << 8) | second;
}

// The next letter of a UTF-16 list as UTF-8 in `ahead`; false at the end.
bool decode_letter(ListStream* list) {
  const int unit = read_unit(list);
  if (unit == EOF) return false;
  char32_t letter = REPLACEMENT;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    const int low = read_unit(list);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      letter = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
    } else if (low >= 0) {
      // The unit after a lone high surrogate is a letter of its own: D800 0041 reads as U+FFFD,
      // then "A".
      list->pending_unit = low;
    }
  } else if (unit >= 0 && (unit < 0xDC00 || unit > 0xDFFF)) {
    letter = static_cast<char32_t>(unit);
  }
  list->ahead.clear();
  list->taken = 0;
  append_utf8(list->ahead, letter);
  return true;
}

// Looks at the first bytes for a mark; the bytes of no mark are given back.
void read_mark(ListStream* list) {
  list->form = ListStream::bytes;
  const int first = std::getc(list->file);
  if (first == EOF) return;
  list->ahead.assign(1, static_cast<char>(first));
  const char* mark = first == 0xEF ? "\xEF\xBB\xBF" : first == 0xFF ? "\xFF\xFE" : first == 0xFE ? "\xFE\xFF" : "";
  if (*mark == '\0') return;
  for (std::size_t i = 1; mark[i] != '\0'; ++i) {
    const int next = std::getc(list->file);
    if (next == EOF) return;
    list->ahead += static_cast<char>(next);
    // The mismatching byte is already in `ahead`, so list_get gives it back with those before it.
    if (next != static_cast<unsigned char>(mark[i])) return;
  }
  list->ahead.clear();
  if (first == 0xFF) list->form = ListStream::utf16_le;
  if (first == 0xFE) list->form = ListStream::utf16_be;
}

}  // namespace

int list_get(ListStream* list) {
  if (list->form == ListStream::unread) read_mark(list);
  if (list->taken < list->ahead.size()) return static_cast<unsigned char>(list->ahead[list->taken++]);
  if (list->form == ListStream::bytes) return std::getc(list->file);
  if (!decode_letter(list)) return EOF;
  return static_cast<unsigned char>(list->ahead[list->taken++]);
}

bool list_failed(const ListStream* list) { return std::ferror(list->file) != 0; }
