// UTF-8 to the UTF-16 of Windows' wide calls, for the Windows bodies only.
#ifndef TREVANIX_UTF16_WIN32_H
#define TREVANIX_UTF16_WIN32_H

#include <string>

std::wstring Utf16(const std::string& utf8);

#endif
