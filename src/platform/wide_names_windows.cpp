/*
 * Turns UTF-8 names into full Windows paths and refuses those Windows would read as something
 * else. A name passes through system_path in a fixed order: its components are checked while it is
 * still UTF-8, then it is widened, then completed and prefixed. An empty result stands for refusal
 * and for failure alike, so a caller has to test for it. No state is kept between calls.
 */
#include "platform/wide_names_windows.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Folds only the ASCII letters of a, so b has to be given in capitals: "nul" matches "NUL".
bool same_letters(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

// A component Windows would not keep as it is spelt: it drops trailing dots
// and spaces (so "shot.tga." opens "shot.tga"), takes "*" and "?" as
// wildcards and a colon as the start of a file's stream.
bool component_allowed(const std::string& component) {
  // Both end in a dot, so they must pass before the next test, which would refuse them.
  if (component == "." || component == "..") return true;
  if (component.back() == '.' || component.back() == ' ') return false;
  // Unsigned, because the bytes of a non-ASCII letter are 128 and up: as signed characters they
  // would be negative and count as below 32. The test against 32 also keeps a zero byte from
  // strchr, which would find it as the list's terminator.
  for (unsigned char c : component) {
    if (c < 32 || std::strchr("<>:\"|?*", c)) return false;
  }
  return !is_device_name(component);
}

// Checks every component after the root: "C:", "\\server\share" or
// "\\?\C:" and "\\?\UNC\server\share". The device forms "\\.\" and the
// other "\\?\" forms are refused: no animation or picture is a device.
bool name_allowed(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::size_t at = 0;
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
    if (name.size() >= 4 && (name[2] == '?' || name[2] == '.') && is_separator(name[3])) {
      if (name[2] == '.') return false;
      const std::string rest = name.substr(4);
      if (rest.size() >= 3 && rest[1] == ':' && is_separator(rest[2])) {
        // Past "\\?\C:", six characters: the drive's own colon would otherwise be refused.
        at = 6;
      } else if (rest.size() >= 4 && same_letters(rest.substr(0, 3), "UNC") && is_separator(rest[3])) {
        at = 8;
      } else {
        return false;
      }
    } else {
      at = 2;
    }
  } else if (name.size() >= 2 && name[1] == ':' &&
             ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    at = 2;
  }
  std::string component;
  // Goes one step past the last character, so that a name with no closing separator still has its
  // last component checked.
  for (std::size_t i = at; i <= name.size(); ++i) {
    if (i == name.size() || is_separator(name[i])) {
      // Doubled separators give empty components, which are skipped here because component_allowed
      // calls back() on what it gets.
      if (!component.empty() && !component_allowed(component)) return false;
      component.clear();
    } else {
      component += name[i];
    }
  }
  return true;
}

}  // namespace

std::wstring wide_text(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The flag makes malformed UTF-8 fail instead of being replaced by other characters, which would
  // name a different file.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string utf8_text(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

bool is_device_name(const std::string& component) {
  // The device is the part before the first dot, trailing spaces dropped:
  // "aux.png" and "NUL .txt" are AUX and NUL.
  std::string base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : DEVICES) {
    if (same_letters(base, device)) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, and with a superscript 1, 2 or 3.
  if (base.size() < 4) return false;
  const std::string port = base.substr(0, 3);
  if (!same_letters(port, "COM") && !same_letters(port, "LPT")) return false;
  // "COM1.txt" leaves "1" here and is a device; "COM10" leaves "10" and is not. A superscript
  // digit takes two bytes in UTF-8, so it is compared as a string.
  const std::string number = base.substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::wstring system_path(const std::string& name) {
  if (!name_allowed(name)) return {};
  const std::wstring wide = wide_text(name);
  if (wide.empty()) return {};
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // Windows does not resolve relative names or ".." behind "\\?\", so that happens first. This
  // call returns the size needed, terminator included.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::vector<wchar_t> full(size + 1);
  DWORD length = GetFullPathNameW(wide.c_str(), size + 1, full.data(), nullptr);
  // A length above size means the path no longer fitted the buffer.
  if (length == 0 || length > size) return {};
  std::wstring path(full.data(), length);
  // "\\server\share\a" becomes "\\?\UNC\server\share\a".
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::string system_error_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length ? utf8_text(std::wstring(text, length)) : "";
  if (text) LocalFree(text);
  // System messages usually end in a full stop and a line break; without them a caller can
  // continue the sentence.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
    words.pop_back();
  return words.empty() ? "error " + std::to_string(error) : words;
}
