/*
 * Converts each UTF-8 name to UTF-16 right at its wide call, and turns what the system returns
 * back into UTF-8. Both conversions ask for the length first, then fill a string of exactly that
 * size. The temporary wide strings last until the end of the full expression, so their c_str()
 * stays valid during the call.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "files.h"
#include "utf16_win32.h"

std::wstring Utf16(const std::string& utf8) {
    // With the length passed in, the count includes no terminator; the wstring keeps its own. An
    // empty name gives 0, which skips the second call and returns an empty string.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

namespace {

std::string Utf8(const wchar_t* wide, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, &utf8[0], n, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char* argv[]) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(Utf8(wide[i], static_cast<int>(wcslen(wide[i]))));
    // The pointers and their texts share one block, so it is freed only after every argument was
    // copied.
    LocalFree(wide);
    return args;
}

FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(Utf16(path).c_str(), Utf16(mode).c_str());
}

// In binary: text mode would turn every line feed into CR LF.
int CreateNewFile(const std::string& path) {
    return _wopen(Utf16(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY,
                  _S_IREAD | _S_IWRITE);
}

bool RemoveFile(const std::string& path) {
    return _wunlink(Utf16(path).c_str()) == 0;
}

bool ModifiedTime(const std::string& path, std::time_t& when) {
    struct _stat64 st;
    if (_wstat64(Utf16(path).c_str(), &st) != 0) return false;
    when = static_cast<std::time_t>(st.st_mtime);
    return true;
}

bool LocalTime(std::time_t when, std::tm& local) {
    return localtime_s(&local, &when) == 0;
}

std::string ProgramFolder() {
    wchar_t path[32768];
    const DWORD n = GetModuleFileNameW(nullptr, path, 32768);
    // A result equal to the buffer's size means the path was cut off, so it counts as unknown.
    if (n == 0 || n == 32768) return "";
    const std::string exe = Utf8(path, static_cast<int>(n));
    const size_t slash = exe.find_last_of("\\/");
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}
