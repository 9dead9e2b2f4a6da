// Names as Windows takes them. The program keeps every name as UTF-8 text;
// at the system call it becomes wide text and a full path under "\\?\", so
// that a path of any length works (the plain form stops at 260
// characters). A name that would reach a device (CON, NUL, COM1, aux.png)
// or a file other than the one it spells (a trailing dot or space, which
// Windows drops; a wildcard; a stream after a colon) gives no path at all.
#pragma once
#include <windows.h>

#include <string>

std::wstring wide_text(const std::string& utf8);        // empty when the text is no UTF-8
std::string utf8_text(const std::wstring& wide);

// The "\\?\" path of a name; empty when it may not be opened.
std::wstring system_path(const std::string& name);

// A component of a path (no separators) that Windows reads as a device.
bool is_device_name(const std::string& component);

// The system's words for an error code, one line.
std::string system_error_text(DWORD error);
