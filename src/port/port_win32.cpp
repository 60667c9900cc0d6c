// The serial port on the Windows serial calls, as the design has them: CreateFileA without
// sharing, GetCommState and SetCommState for the line, SetCommTimeouts, ReadFile, WriteFile
// and CloseHandle. The port names are opened as they stand.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "port_line.h"

namespace {

DCB dcbSerialParams = {};  // the port's line settings, as read and then changed in four fields
COMMTIMEOUTS timeouts = {};

// "COM7" as "\\.\COM7", which also opens COM10 and above; other names as they stand.
std::string DeviceName(const std::string& name) {
    const bool bareCom = name.size() > 3 && _strnicmp(name.c_str(), "COM", 3) == 0 &&
                         name.find_first_not_of("0123456789", 3) == std::string::npos;
    return bareCom ? "\\\\.\\" + name : name;
}

// How many bytes wait in the port's input queue; false when the port has gone.
bool Waiting(HANDLE h, DWORD& bytes) {
    DWORD errors = 0;
    COMSTAT status = {};
    if (!ClearCommError(h, &errors, &status)) return false;
    bytes = status.cbInQue;
    return true;
}

// The COM ports the system knows, in number order.
std::string ComPorts() {
    std::vector<char> names(65536);
    const DWORD n = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
    std::vector<std::pair<unsigned long, std::string>> found;
    for (const char* p = names.data(); p < names.data() + n && *p != '\0'; p += strlen(p) + 1) {
        const std::string name = p;
        if (name.size() > 3 && _strnicmp(p, "COM", 3) == 0 &&
            name.find_first_not_of("0123456789", 3) == std::string::npos && name.size() < 12)
            found.emplace_back(strtoul(p + 3, nullptr, 10), name);
    }
    std::sort(found.begin(), found.end());
    std::string list;
    for (const auto& f : found) list += (list.empty() ? "" : ", ") + f.second;
    return list;
}

// Why CreateFileA refused device, as said after its name; empty for a port that is not
// there, unless the user named it.
std::string Refusal(DWORD error, bool named) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        if (!named) return "";
        const std::string ports = ComPorts();
        return ports.empty() ? " does not exist, and no COM port is here"
                             : " does not exist; the COM ports here: " + ports;
    }
    // A COM port that another program holds answers access denied; under Wine, a port that
    // a Linux program holds exclusively answers a lock violation.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
        error == ERROR_LOCK_VIOLATION)
        return " is in use by another program";
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) --n;
    return n > 0 ? ": " + std::string(text, n) : ": error " + std::to_string(error);
}

}  // namespace

PortHandle OpenLine(const char* name, const std::string& device, bool quiet) {
    HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const std::string why = Refusal(GetLastError(), !quiet && !portDevice.empty());
        if (!why.empty()) SayRefused(name, device, why);
        return NO_PORT;
    }
    DCB settings = {};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(h, &settings)) {
        // Closed here too: a port whose settings can't be read is of no use.
        CloseHandle(h);
        if (!quiet) puts("Error get Status!!");
        return NO_PORT;
    }
    settings.BaudRate = static_cast<DWORD>(MiBAUDIOS);
    settings.ByteSize = 8;
    settings.StopBits = ONESTOPBIT;
    settings.Parity = NOPARITY;
    if (!SetCommState(h, &settings)) {
        CloseHandle(h);
        if (!quiet) puts("Error get Status2!!");
        return NO_PORT;
    }
    dcbSerialParams = settings;
    COMMTIMEOUTS t = {};
    t.ReadIntervalTimeout = 10;
    t.ReadTotalTimeoutMultiplier = 1;
    t.ReadTotalTimeoutConstant = 2;
    t.WriteTotalTimeoutMultiplier = 2;
    t.WriteTotalTimeoutConstant = 50;
    if (!SetCommTimeouts(h, &t)) {
        if (!quiet) puts("Error SetCommTimeouts ");
    } else {
        timeouts = t;
    }
    return h;
}

void CloseLine(PortHandle port) {
    CloseHandle(port);
}

std::string DeviceOf(const char* name) {
    if (portDevice.empty()) return name != nullptr ? name : "";
    return name != nullptr && strcmp(name, PortNames[0]) == 0 ? DeviceName(portDevice) : "";
}

int ReadSerie(PortHandle handle, char* buffer, int count) {
    DWORD got = 0;
    const DWORD wanted = count > 0 ? static_cast<DWORD>(count) : 0;
    if (handle == NO_PORT) {
        printf("Error leyendo Bytes %lu \n", 0ul);
        return -1;
    }
    if (handle != held.port) {
        if (!ReadFile(handle, buffer, wanted, &got, nullptr)) {
            printf("Error leyendo Bytes %lu \n", static_cast<unsigned long>(got));
            return -1;
        }
        return got > 0 ? 1 : -2;
    }
    // The held port is read in blocks of what is waiting; with nothing waiting, one byte is
    // waited for within the time-outs, as a read of one byte would.
    ReadAhead& ahead = held.ahead;
    while (got < wanted) {
        if (ahead.Empty()) {
            DWORD waiting = 0;
            DWORD read = 0;
            const bool live = Waiting(handle, waiting);
            const DWORD ask = got > 0 ? std::min<DWORD>(waiting, sizeof ahead.data)
                                      : std::clamp<DWORD>(waiting, 1, sizeof ahead.data);
            if (!live || (ask > 0 && !ReadFile(handle, ahead.data, ask, &read, nullptr))) {
                printf("Error leyendo Bytes %lu \n", static_cast<unsigned long>(got));
                Lose();
                return -1;
            }
            if (read == 0) break;
            ahead.head = 0;
            ahead.tail = read;
        }
        got += static_cast<DWORD>(ahead.Take(buffer + got, wanted - got));
    }
    return got > 0 ? 1 : -2;
}

int WriteSerie(PortHandle handle, const char* data, int count) {
    DWORD written = 0;
    const DWORD wanted = count > 0 ? static_cast<DWORD>(count) : 0;
    if (handle == NO_PORT || !WriteFile(handle, data, wanted, &written, nullptr) ||
        written != wanted) {
        printf("Error mandado Bytes %lu   \n", static_cast<unsigned long>(written));
        return -1;
    }
    return 1;
}
