/*
 * Cuts the executable's path at its last separator; a length of MAX_PATH means it was truncated,
 * giving empty.
 */
#include <windows.h>

#include "folder.h"

std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return "";
    const std::string exe(path, n);
    const size_t slash = exe.find_last_of("\\\\/");
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}
