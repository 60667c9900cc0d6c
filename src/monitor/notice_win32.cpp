#include <windows.h>

#include "notice.h"
#include "recording/utf16_win32.h"

namespace {

// Writes text to the console of the process that started this one, when there is one.
bool ToParentConsole(const std::wstring& text) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    bool written = false;
    if (out != INVALID_HANDLE_VALUE) {
        // A line feed first: the prompt has already been printed again.
        const std::wstring shown = L"\r\n" + text;
        DWORD n = 0;
        written = WriteConsoleW(out, shown.data(), static_cast<DWORD>(shown.size()), &n, nullptr);
        CloseHandle(out);
    }
    FreeConsole();
    return written;
}

}  // namespace

void Notify(const std::string& text, Notice how) {
    if (how == NOTICE_NONE) return;
    std::wstring wide;
    for (wchar_t c : Utf16(text)) {
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    if (how == NOTICE_ANSWER && ToParentConsole(wide)) return;
    MessageBoxW(nullptr, wide.c_str(), L"Trevanix",
                MB_OK | (how == NOTICE_FAILURE ? MB_ICONERROR : MB_ICONINFORMATION));
}
