// The serial port on POSIX termios.
#include "port_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <tuple>

#include "port_line.h"

struct termios dcbSerialParams = {};

namespace {

const struct {
    int rate;
    speed_t code;
} kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Serial device families in the order in which the port names take them.
const char* const kFamilies[] = {"ttyACM", "ttyUSB", "ttyAMA", "rfcomm", "ttyS"};

// Waits up to us microseconds for the events; retried on EINTR. Returns poll's revents, 0 on
// time-out, -1 on failure.
int WaitFor(int fd, short events, int64_t us) {
    for (;;) {
        pollfd p = {fd, events, 0};
        if (us < 0) us = 0;
        timespec t = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
        const int64_t start = NowUs();
        int r = ppoll(&p, 1, &t, nullptr);
        if (r > 0) return p.revents;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
        us -= NowUs() - start;
    }
}

// Errors by which a device says it is no longer there.
bool Gone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// One read of up to n bytes, as read() answers it: from the held port's block, refilled
// from the system when empty, or straight from the system for any other port.
ssize_t ReadSome(int fd, char* dst, size_t n) {
    if (fd != held.port) return read(fd, dst, n);
    ReadAhead& ahead = held.ahead;
    if (ahead.Empty()) {
        const ssize_t r = read(fd, ahead.data, sizeof ahead.data);
        if (r <= 0) return r;
        ahead.head = 0;
        ahead.tail = static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(ahead.Take(dst, n));
}

void CloseFd(int fd) {
    flock(fd, LOCK_UN);
    close(fd);
}

// The path with its links resolved; empty when it can't be.
std::string RealPath(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? real : "";
}

// "NAME (process PID)" of a process in procDir; empty when it has gone.
std::string ProcessName(const char* procDir, const std::string& pid) {
    std::ifstream in(std::string(procDir) + "/" + pid + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty()) return "";
    return name + " (process " + pid + ")";
}

// Whether the process pid in procDir has a descriptor open on the file real.
bool HasOpen(const char* procDir, const std::string& pid, const std::string& real) {
    const std::string fds = std::string(procDir) + "/" + pid + "/fd";
    DIR* f = opendir(fds.c_str());
    if (f == nullptr) return false;  // another user's, or gone
    bool open = false;
    while (const dirent* fd = readdir(f)) {
        char target[PATH_MAX];
        const ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target);
        if ((open = n > 0 && real == std::string(target, static_cast<size_t>(n)))) break;
    }
    closedir(f);
    return open;
}

// A process other than this one with a descriptor open on the file real.
std::string OpenerOf(const std::string& real, const char* procDir) {
    std::string found;
    DIR* d = opendir(procDir);
    if (d == nullptr) return found;
    const std::string self = std::to_string(getpid());
    while (const dirent* e = readdir(d)) {
        const std::string pid = e->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        if (HasOpen(procDir, pid, real) && !(found = ProcessName(procDir, pid)).empty()) break;
    }
    closedir(d);
    return found;
}

// Says why device could not be opened, when there is a reason worth saying.
void SayWhy(const char* name, const std::string& device, int error, bool quiet) {
    const std::string why = Refusal(device, error, !quiet && !portDevice.empty(), "/dev");
    if (!why.empty()) SayRefused(name, device, why);
}

}  // namespace

std::vector<std::string> SerialChoices(const char* devDir) {
    std::vector<std::string> choices, named;
    const std::string byId = std::string(devDir) + "/serial/by-id";
    if (DIR* d = opendir(byId.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') choices.push_back(byId + "/" + e->d_name);
        closedir(d);
    }
    std::sort(choices.begin(), choices.end());
    for (const std::string& c : choices) named.push_back(RealPath(c));
    for (const std::string& device : SerialDevices(devDir))
        if (std::find(named.begin(), named.end(), RealPath(device)) == named.end())
            choices.push_back(device);
    return choices;
}

std::string LockHolder(const std::string& device, const char* locksFile, const char* procDir) {
    struct stat st;
    if (stat(device.c_str(), &st) != 0) return "";
    // A lock's file as /proc/locks names it: its file system's device, in hex, and its inode.
    char id[64];
    snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long>(st.st_ino));
    std::ifstream locks(locksFile);
    const std::string self = std::to_string(getpid());
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 4136 00:05:1032 0 EOF"; a waiter's has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        if (!(fields >> number >> kind) || kind == "->") continue;
        if (!(fields >> mode >> access >> pid >> file) || file != id || pid == self) continue;
        const std::string holder = ProcessName(procDir, pid);
        if (!holder.empty()) return holder;
    }
    // No lock: a program may hold the port by its exclusive flag alone.
    const std::string real = RealPath(device);
    return real.empty() ? "" : OpenerOf(real, procDir);
}

std::string Refusal(const std::string& device, int error, bool named, const char* devDir) {
    // Not there, or a node with no hardware behind it (a ttyS of no UART answers EIO): said
    // only for the device the user named.
    if (error == ENOENT || error == ENOTDIR || error == EIO || error == ENXIO || error == ENODEV) {
        if (!named) return "";
        if (error != ENOENT && error != ENOTDIR) return std::string(": ") + strerror(error);
        const std::vector<std::string> choices = SerialChoices(devDir);
        if (choices.empty()) return " does not exist, and no serial device is here";
        std::string why = " does not exist; the serial devices here:";
        const char* sep = " ";
        for (const std::string& c : choices) {
            why += sep + c;
            sep = ", ";
        }
        return why;
    }
    if (error == EACCES || error == EPERM) {
        std::string why = ": permission denied";
        struct stat st;
        const group* g = nullptr;
        if (stat(device.c_str(), &st) == 0 && (st.st_mode & S_IRWXG) != 0 && st.st_gid != 0)
            g = getgrgid(st.st_gid);
        if (g == nullptr) return why;
        const std::string name = g->gr_name;
        // Debian and its kin add a user to a group with adduser, the others with usermod.
        const std::string add = access("/usr/sbin/adduser", X_OK) == 0
                                    ? "sudo adduser $USER " + name
                                    : "sudo usermod -aG " + name + " $USER";
        return why + ": add yourself to the " + name + " group: " + add + ", then log in again";
    }
    if (error == EBUSY || error == EWOULDBLOCK) {
        const std::string holder = LockHolder(device, "/proc/locks", "/proc");
        return " is in use by another program" + (holder.empty() ? "" : ": " + holder);
    }
    return std::string(": ") + strerror(error);
}

bool ConfigureLine(struct termios& t, int baud) {
    const auto* b = std::find_if(std::begin(kBauds), std::end(kBauds),
                                 [baud](const auto& e) { return e.rate == baud; });
    if (b == std::end(kBauds)) return false;
    // A raw byte line: no echo, no line editing, no CR/NL translation, no signal characters,
    // no output processing. IXON, IXOFF, IXANY and CRTSCTS keep the port's own values.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // With at least one byte asked for, a read with nothing waiting answers EAGAIN, which a
    // hang-up never does.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, b->code);
    cfsetospeed(&t, b->code);
    return true;
}

std::vector<std::string> SerialDevices(const char* devDir) {
    std::vector<std::tuple<size_t, unsigned long, std::string>> found;
    if (DIR* d = opendir(devDir)) {
        while (const dirent* e = readdir(d)) {
            for (size_t f = 0; f < std::size(kFamilies); ++f) {
                const size_t n = strlen(kFamilies[f]);
                const char* digits = e->d_name + n;
                if (strncmp(e->d_name, kFamilies[f], n) != 0 || *digits == '\0' ||
                    strlen(digits) > 9 || strspn(digits, "0123456789") != strlen(digits))
                    continue;
                found.emplace_back(f, strtoul(digits, nullptr, 10),
                                   std::string(devDir) + "/" + e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found) paths.push_back(std::get<2>(f));
    return paths;
}

std::string PortDevice(const char* name, const char* ports, const char* devDir) {
    if (name == nullptr) return "";
    const auto* it = std::find_if(std::begin(PortNames), std::end(PortNames),
                                  [name](const char* n) { return strcmp(n, name) == 0; });
    if (it == std::end(PortNames)) return "";
    size_t index = static_cast<size_t>(it - std::begin(PortNames));
    if (ports == nullptr) {
        std::vector<std::string> devices = SerialDevices(devDir);
        return index < devices.size() ? devices[index] : "";
    }
    const char* entry = ports;
    for (; index > 0; --index) {
        entry = strchr(entry, ':');
        if (entry == nullptr) return "";
        ++entry;
    }
    return std::string(entry, strcspn(entry, ":"));
}

PortHandle OpenLine(const char* name, const std::string& device, bool quiet) {
    // Non-blocking, so that the open never waits for a carrier; reads wait in poll.
    int fd;
    do {
        fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SayWhy(name, device, errno, quiet);
        return NO_PORT;
    }
    // TIOCEXCL alone does not keep out root, so the port is also locked.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        SayWhy(name, device, error, quiet);
        return NO_PORT;
    }
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        CloseFd(fd);
        if (!quiet) puts("Error get Status!!");
        return NO_PORT;
    }
    if (!quiet) dcbSerialParams = settings;
    ioctl(fd, TIOCEXCL);
    if (!ConfigureLine(settings, MiBAUDIOS) || tcsetattr(fd, TCSANOW, &settings) != 0) {
        CloseFd(fd);
        if (!quiet) puts("Error get Status2!!");
        return NO_PORT;
    }
    dcbSerialParams = settings;
    return fd;
}

void CloseLine(PortHandle port) {
    CloseFd(port);
}

std::string DeviceOf(const char* name) {
    if (portDevice.empty()) return PortDevice(name, getenv("TREVANIX_PORTS"), "/dev");
    return name != nullptr && strcmp(name, PortNames[0]) == 0 ? portDevice : "";
}

int ReadSerie(PortHandle handle, char* buffer, int count) {
    unsigned long got = 0;
    const unsigned long wanted = count > 0 ? static_cast<unsigned long>(count) : 0;
    const int64_t start = NowUs();
    const int64_t total = (int64_t{time_out.ReadTotalTimeoutMultiplier} * wanted +
                           time_out.ReadTotalTimeoutConstant) *
                          1000;
    const int64_t interval = int64_t{time_out.ReadIntervalTimeout} * 1000;
    int64_t last = start;
    bool gone = false;
    if (handle == NO_PORT) goto failed;
    // A byte that is waiting costs one read and no wait.
    while (got < wanted) {
        const ssize_t r = ReadSome(handle, buffer + got, wanted - got);
        if (r > 0) {
            got += static_cast<unsigned long>(r);
            last = NowUs();
            continue;
        }
        // In raw mode a read of 0 is a hang-up; EAGAIN means nothing is waiting.
        if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            gone = r == 0 || Gone(errno);
            goto failed;
        }
        const int64_t now = NowUs();
        int64_t wait = start + total - now;
        if (got > 0) wait = std::min(wait, last + interval - now);
        if (wait <= 0) break;
        const int ready = WaitFor(handle, POLLIN, wait);
        if (ready == 0) break;
        if (ready < 0 || !(ready & POLLIN)) {  // hang-up or error: the device is gone
            gone = ready > 0 && (ready & (POLLHUP | POLLERR | POLLNVAL));
            goto failed;
        }
    }
    return got > 0 ? 1 : -2;
failed:
    printf("Error leyendo Bytes %lu \n", got);
    if (gone && handle != NO_PORT && handle == held.port) Lose();
    return -1;
}

int WriteSerie(PortHandle handle, const char* data, int count) {
    unsigned long written = 0;
    const unsigned long wanted = count > 0 ? static_cast<unsigned long>(count) : 0;
    const int64_t deadline = NowUs() + (int64_t{time_out.WriteTotalTimeoutMultiplier} * wanted +
                                        time_out.WriteTotalTimeoutConstant) *
                                           1000;
    if (handle == NO_PORT) goto failed;
    while (written < wanted) {
        const ssize_t w = write(handle, data + written, wanted - written);
        if (w > 0) {
            written += static_cast<unsigned long>(w);
        } else if (w < 0 && errno == EAGAIN) {
            const int ready = WaitFor(handle, POLLOUT, deadline - NowUs());
            if (ready <= 0 || !(ready & POLLOUT)) goto failed;
        } else if (!(w < 0 && errno == EINTR)) {
            goto failed;
        }
    }
    return 1;
failed:
    printf("Error mandado Bytes %lu   \n", written);
    return -1;
}
