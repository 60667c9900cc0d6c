/*
 * Hands names to the system calls byte for byte, with no conversion that could fail, and leaves
 * errno as the failing call set it for the caller to report.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files.h"

std::vector<std::string> Utf8Arguments(int argc, char* argv[]) {
    return std::vector<std::string>(argv, argv + argc);
}

FILE* OpenFile(const std::string& path, const char* mode) {
    return fopen(path.c_str(), mode);
}

int CreateNewFile(const std::string& path) {
    int fd;
    do {
        // O_EXCL makes the existence check and the creation one step; an open interrupted by a
        // signal is tried again.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool ModifiedTime(const std::string& path, std::time_t& when) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    when = st.st_mtime;
    return true;
}

bool LocalTime(std::time_t when, std::tm& local) {
    return localtime_r(&when, &local) != nullptr;
}

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    // readlink adds no terminator, so the string is built from the returned length.
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}
