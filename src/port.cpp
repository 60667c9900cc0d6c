#include "port.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

const char* const PortNames[PORT_NAMES] = {
    "com1", "com2", "com3", "com4",         "com5",         "com6",
    "com7", "com8", "com9", "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
};

PortHandle hSerial = NO_PORT;
const char* MODEMDEVICE = nullptr;
int MiBAUDIOS = 115200;
struct termios dcbSerialParams = {};
PortTimeouts time_out = {};

namespace {

std::string portDevice;  // the device of the first port name, when given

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

int64_t NowUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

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

// The bytes read ahead from the held port, and what it takes to open it again once its device
// has gone.
struct Held {
    PortHandle fd = NO_PORT;
    size_t head = 0;
    size_t tail = 0;
    char data[512];
    bool lost = false;
    bool checking = false;  // reopened, and no tag seen yet
    int64_t trialEndUs = 0;
    std::string device;  // the path that IniRs232 opened last
    int64_t nextTryUs = 0;
} held;

const int64_t kRetryUs = 1000000;  // a lost device is looked for at most once a second
const int64_t kTrialUs = 3000000;  // a reopened device has this long to show the tag

void Unhold() {
    held.fd = NO_PORT;
    held.lost = false;
    held.checking = false;
}

// Errors by which a device says it is no longer there.
bool Gone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

// One read of up to n bytes, as read() answers it: from the held port's block, refilled
// from the system when empty, or straight from the system for any other port.
ssize_t ReadSome(int fd, char* dst, size_t n) {
    if (fd != held.fd) return read(fd, dst, n);
    if (held.head == held.tail) {
        const ssize_t r = read(fd, held.data, sizeof held.data);
        if (r <= 0) return r;
        held.head = 0;
        held.tail = static_cast<size_t>(r);
    }
    const size_t k = std::min(n, held.tail - held.head);
    memcpy(dst, held.data + held.head, k);
    held.head += k;
    return static_cast<ssize_t>(k);
}

void CloseFd(int fd) {
    flock(fd, LOCK_UN);
    close(fd);
}

}  // namespace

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

namespace {

// Opens and configures device as a raw line at MiBAUDIOS, locked. Returns the descriptor, or
// -1; quiet leaves out the messages.
int OpenLine(const std::string& device, bool quiet) {
    // Non-blocking, so that the open never waits for a carrier; reads wait in poll.
    int fd;
    do {
        fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    // TIOCEXCL alone does not keep out root, so the port is also locked.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        CloseFd(fd);
        if (!quiet) puts("Error get Status!!");
        return -1;
    }
    if (!quiet) dcbSerialParams = settings;
    ioctl(fd, TIOCEXCL);
    if (!ConfigureLine(settings, MiBAUDIOS) || tcsetattr(fd, TCSANOW, &settings) != 0) {
        CloseFd(fd);
        if (!quiet) puts("Error get Status2!!");
        return -1;
    }
    dcbSerialParams = settings;
    return fd;
}

// The held port's device has gone: its descriptor is closed, which also drops the lock, and
// the same path is looked for from now on.
void Lose() {
    CloseFd(held.fd);
    if (hSerial == held.fd) hSerial = NO_PORT;
    held.fd = NO_PORT;
    held.head = held.tail = 0;
    held.lost = true;
    held.checking = false;
    held.nextTryUs = NowUs() + kRetryUs;
}

}  // namespace

void SetPortDevice(const std::string& device) {
    portDevice = device;
}

int IniRs232() {
    Unhold();
    hSerial = NO_PORT;
    std::string device;
    if (portDevice.empty())
        device = PortDevice(MODEMDEVICE, getenv("TREVANIX_PORTS"), "/dev");
    else if (MODEMDEVICE != nullptr && strcmp(MODEMDEVICE, PortNames[0]) == 0)
        device = portDevice;
    if (device.empty()) return -1;
    const int fd = OpenLine(device, false);
    if (fd < 0) return -1;
    time_out = PortTimeouts{10, 1, 2, 2, 50};
    held.device = device;
    hSerial = fd;
    return 0;
}

int CloseRs232() {
    Unhold();
    if (hSerial != NO_PORT) {
        CloseFd(hSerial);
        hSerial = NO_PORT;
    }
    return 0;
}

void HoldRs232() {
    held.fd = hSerial;
    held.head = held.tail = 0;
    held.lost = false;
    held.checking = false;
}

HeldState HeldPort() {
    const int64_t now = NowUs();
    if (held.fd != NO_PORT && held.checking && now >= held.trialEndUs) Lose();
    if (held.fd != NO_PORT) return held.checking ? PORT_CHECKING : PORT_LIVE;
    if (!held.lost) return PORT_NONE;
    if (now < held.nextTryUs) return PORT_LOST;
    held.nextTryUs = now + kRetryUs;
    const int fd = OpenLine(held.device, true);
    if (fd < 0) return PORT_LOST;
    hSerial = held.fd = fd;
    held.lost = false;
    held.checking = true;
    held.trialEndUs = now + kTrialUs;
    return PORT_CHECKING;
}

void ConfirmRs232() {
    held.checking = false;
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
    if (gone && handle != NO_PORT && handle == held.fd) Lose();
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

void PrintSerial(const char* text) {
    WriteSerie(hSerial, text, static_cast<int>(strlen(text)));
}

void DelayMs(unsigned ms) {
    SDL_Delay(ms);
}
