/*
 * Cuts the target of /proc/self/exe at its last slash; readlink adds no terminator, so its length
 * bounds the string.
 */
#include <unistd.h>

#include "folder.h"

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}
