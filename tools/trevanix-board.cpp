// trevanix-board: the sensor board's real firmware on a simulated ATmega328P (simavr), with
// the simulator's pulse model on A0 and the UART on a pseudo-terminal whose path it prints
// first, as trevanix-sim does. The board starts when a reader opens the line, as a real one
// resets then, and it runs at the pace of real time unless --fast.
#include <fcntl.h>
#include <gelf.h>
#include <getopt.h>
#include <libelf.h>
#include <poll.h>
#include <signal.h>
#include <simavr/avr_adc.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_elf.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "line.h"
#include "pulse.h"

namespace {

volatile sig_atomic_t stopping = 0;

void OnSignal(int) {
    stopping = 1;
}

const char kUsage[] =
    "usage: trevanix-board [options]\n"
    "  --firmware ELF  the firmware to run (" TREVANIX_FIRMWARE
    ")\n"
    "  --bpm N         mean heart rate of the pulse on A0 (72)\n"
    "  --noise N       its noise in converter counts (3)\n"
    "  --seed N        repeatable pulse\n"
    "  --flat N        a flat line at N counts on A0 instead of the pulse\n"
    "  --signal FILE   feed a recorded pulse to the firmware: FILE's readings on A0 instead\n"
    "                  of the pulse, one integer 0 to 1023 a line, 500 a second; the board\n"
    "                  stops at its end\n"
    "  --finger-off S  the pulse gives way to a flat line after S seconds\n"
    "  --seconds S     stop after S seconds of the board's time\n"
    "  --fast          run as fast as the simulation goes, not at the pace of real time\n"
    "  --stdout        write the UART to standard output instead of a pseudo-terminal\n"
    "  --log FILE      also write every byte that went out on the line to FILE\n"
    "  --profile       at the end, the firmware's worst cycles per reading on standard error\n";

const uint32_t kHz = 16000000;
const uint32_t kMillivolts = 5000;           // VCC, AVCC and the reference: a 5 V board
const uint64_t kInputCycles = kHz / 500;     // A0 follows the model 500 times a second
const uint64_t kServiceCycles = kHz / 1000;  // the line and the pace are seen to every 1 ms
const double kGoneSeconds = 3;               // a reader away this long has gone for good

struct Options {
    const char* firmware = TREVANIX_FIRMWARE;
    PulseOptions pulse;
    int flat = -1;
    double fingerOff = -1;
    double seconds = -1;
    bool fast = false;
    bool toStdout = false;
    const char* log = nullptr;
    const char* signal = nullptr;
    bool profile = false;
};

// The readings of a --signal file: one integer from 0 to 1023 a line, a line feed or CR LF
// after each (the last may lack it). False, with the line's number, for anything else.
bool ReadSignal(const char* path, std::vector<uint16_t>& values, std::string& why) {
    FILE* f = fopen(path, "rb");
    if (f == nullptr) {
        why = std::string("cannot read ") + path + ": " + strerror(errno);
        return false;
    }
    long line = 1;
    int value = -1;  // none yet on this line
    bool cr = false, ok = true;
    for (int c; ok && (c = getc(f)) != EOF;) {
        if (c == '\n') {
            ok = value >= 0;
            if (!ok) break;
            values.push_back(static_cast<uint16_t>(value));
            value = -1;
            cr = false;
            ++line;
        } else if (c == '\r' && value >= 0 && !cr) {
            cr = true;
        } else if (c >= '0' && c <= '9' && !cr) {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            ok = value <= 1023;
        } else {
            ok = false;
        }
    }
    if (ok && value >= 0) values.push_back(static_cast<uint16_t>(value));
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        why = std::string("cannot read ") + path;
        return false;
    }
    if (!ok) {
        why = std::string(path) + ":" + std::to_string(line) + ": not a reading from 0 to 1023";
        return false;
    }
    if (values.empty()) {
        why = std::string(path) + ": no readings";
        return false;
    }
    return true;
}

int Fail(const char* what, const char* arg) {
    fprintf(stderr, "trevanix-board: %s%s%s\n%s", what, arg ? ": " : "", arg ? arg : "", kUsage);
    return 2;
}

int Parse(int argc, char** argv, Options& o) {
    static const option longs[] = {
        {"firmware", required_argument, nullptr, 'f'},
        {"bpm", required_argument, nullptr, 'b'},
        {"noise", required_argument, nullptr, 'n'},
        {"seed", required_argument, nullptr, 's'},
        {"flat", required_argument, nullptr, 'F'},
        {"finger-off", required_argument, nullptr, 'o'},
        {"seconds", required_argument, nullptr, 'S'},
        {"fast", no_argument, nullptr, 'x'},
        {"stdout", no_argument, nullptr, 'O'},
        {"log", required_argument, nullptr, 'l'},
        {"signal", required_argument, nullptr, 'i'},
        {"profile", no_argument, nullptr, 'p'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    o.pulse.rate = 500;
    // A body's pulse: systole shortens at a higher rate, as a heart's does.
    o.pulse.body.systoleFollowsRate = true;
    o.pulse.seed = static_cast<uint64_t>(time(nullptr)) ^ static_cast<uint64_t>(getpid());
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "", longs, nullptr)) != -1;) {
        double v = 0;
        switch (c) {
            case 'f':
                o.firmware = optarg;
                break;
            case 'b':
            case 'n':
            case 's':
                if (const char* bad = PulseOption(c, optarg, o.pulse)) return Fail(bad, optarg);
                break;
            case 'F':
                if (!Number(optarg, 0, 1023, v)) return Fail("bad --flat", optarg);
                o.flat = static_cast<int>(v);
                break;
            case 'o':
                if (!Number(optarg, 0, 1e9, o.fingerOff)) return Fail("bad --finger-off", optarg);
                break;
            case 'S':
                if (!Number(optarg, 0, 1e9, o.seconds)) return Fail("bad --seconds", optarg);
                break;
            case 'x':
                o.fast = true;
                break;
            case 'O':
                o.toStdout = true;
                break;
            case 'l':
                o.log = optarg;
                break;
            case 'i':
                o.signal = optarg;
                break;
            case 'p':
                o.profile = true;
                break;
            case 'h':
                fputs(kUsage, stdout);
                exit(0);
            default:
                return Fail("unknown option", argv[optind - 1]);
        }
    }
    if (optind < argc) return Fail("unexpected argument", argv[optind]);
    return 0;
}

// The firmware's worst cycles for one reading, from the moment the timer's interrupt puts it
// in the ring until loop() is done with it: its detection, and on every fifth reading its
// record (and once a second the tag). Watched through the sketch's own variables, found by
// their names in the ELF: the ring's head, the readings of the record so far (counted once a
// reading is detected, 0 once its record is sent) and the records since the tag (counted once
// a record is sent, 0 once the tag is).
struct Profile {
    int head = -1, readings = -1, records = -1;  // data addresses
    bool busy = false;
    uint8_t lastHead = 0, readingsWas = 0, recordsWas = 0;
    uint64_t from = 0;
    uint64_t worstDetection = 0, worstWithRecord = 0;
    uint64_t detectionCycles = 0, detections = 0;
    unsigned long measured = 0;

    // simavr keeps the ELF's functions only: the variables come from its symbol table.
    bool Find(const char* path) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0 || elf_version(EV_CURRENT) == EV_NONE) return false;
        Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
        for (Elf_Scn* scn = nullptr; elf != nullptr && (scn = elf_nextscn(elf, scn)) != nullptr;) {
            GElf_Shdr header;
            if (gelf_getshdr(scn, &header) == nullptr || header.sh_type != SHT_SYMTAB) continue;
            Elf_Data* data = elf_getdata(scn, nullptr);
            const size_t count = header.sh_entsize ? header.sh_size / header.sh_entsize : 0;
            for (size_t i = 0; data != nullptr && i < count; ++i) {
                GElf_Sym sym;
                if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) continue;
                const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
                const int addr = static_cast<int>(sym.st_value & 0xFFFF);
                if (name == nullptr) continue;
                // The sketch's statics, by their C++ names.
                if (strcmp(name, "_ZL8ringHead") == 0) head = addr;
                if (strcmp(name, "_ZL8readings") == 0) readings = addr;
                if (strcmp(name, "_ZL7records") == 0) records = addr;
            }
        }
        if (elf != nullptr) elf_end(elf);
        close(fd);
        return head >= 0 && readings >= 0 && records >= 0;
    }

    void Step(const avr_t* avr) {
        const uint8_t h = avr->data[head], n = avr->data[readings], r = avr->data[records];
        if (!busy && h != lastHead) {
            busy = true;
            from = avr->cycle;
            readingsWas = n;
            recordsWas = r;
        }
        lastHead = h;
        if (!busy) return;
        // A fifth reading is not done until its record is sent.
        const bool detected = n != readingsWas && n != 0 && n != kReadingsPerRecord;
        const bool recorded = n == 0 && r != recordsWas && r != kTagEvery;
        if (!detected && !recorded) return;
        busy = false;
        const uint64_t cycles = avr->cycle - from;
        uint64_t& worst = recorded ? worstWithRecord : worstDetection;
        if (cycles > worst) worst = cycles;
        if (!recorded) detectionCycles += cycles;
        if (!recorded) ++detections;
        ++measured;
    }

    // As the sketch counts them.
    static const uint8_t kReadingsPerRecord = 5, kTagEvery = 100;
};

// simavr's own messages go to standard error, so that standard output holds the line's path.
void Log(avr_t*, const int level, const char* format, va_list ap) {
    if (level <= LOG_WARNING) vfprintf(stderr, format, ap);
}

// What the firmware's UART has sent and the line has not taken yet.
struct Uart {
    std::string pending;
} uart;

void OnUartByte(avr_irq_t*, uint32_t value, void*) {
    uart.pending += static_cast<char>(value);
}

// The line: standard output, or a pseudo-terminal's far end with or without a reader.
struct Line {
    int fd = -1;
    bool pty = false;
    FILE* log = nullptr;  // what went out, flushed at once

    bool Open(bool toStdout, std::string& path) {
        if (toStdout) {
            fd = STDOUT_FILENO;
            return true;
        }
        pty = true;
        fd = OpenPty(115200, path);
        return fd >= 0;
    }

    bool ReaderPresent() { return !pty || ::ReaderPresent(fd); }

    // Hands over what it can without waiting; with no reader the bytes are lost, as on a
    // real line.
    void Send(std::string& data) {
        if (data.empty()) return;
        if (!ReaderPresent()) {
            data.clear();
            return;
        }
        const ssize_t w = write(fd, data.data(), data.size());
        if (w > 0) {
            if (log != nullptr) {
                fwrite(data.data(), 1, static_cast<size_t>(w), log);
                fflush(log);
            }
            data.erase(0, static_cast<size_t>(w));
        }
        if (!pty && w < 0 && errno != EAGAIN && errno != EINTR) stopping = 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (int status = Parse(argc, argv, o)) return status;
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    avr_global_logger_set(Log);

    std::vector<uint16_t> signalValues;
    std::string why;
    if (o.signal != nullptr && !ReadSignal(o.signal, signalValues, why)) {
        fprintf(stderr, "trevanix-board: %s\n", why.c_str());
        return 2;
    }
    elf_firmware_t firmware = {};
    if (elf_read_firmware(o.firmware, &firmware) != 0) {
        fprintf(stderr, "trevanix-board: cannot read the firmware %s\n", o.firmware);
        return 1;
    }
    Profile profile;
    if (o.profile && !profile.Find(o.firmware)) {
        fprintf(stderr, "trevanix-board: the firmware has no ring to watch\n");
        return 1;
    }
    avr_t* avr = avr_make_mcu_by_name("atmega328p");
    if (avr == nullptr || avr_init(avr) != 0) {
        fprintf(stderr, "trevanix-board: simavr has no ATmega328P\n");
        return 1;
    }
    avr_load_firmware(avr, &firmware);
    avr->frequency = kHz;
    avr->vcc = avr->avcc = avr->aref = kMillivolts;

    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~AVR_UART_FLAG_STDIO;
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            OnUartByte, nullptr);
    avr_irq_t* a0 = avr_io_getirq(avr, AVR_IOCTL_ADC_GETIRQ, ADC_IRQ_ADC0);

    Line line;
    std::string path;
    if (o.log != nullptr && (line.log = fopen(o.log, "wb")) == nullptr) {
        fprintf(stderr, "trevanix-board: cannot write %s: %s\n", o.log, strerror(errno));
        return 1;
    }
    if (!line.Open(o.toStdout, path)) {
        fprintf(stderr, "trevanix-board: cannot open a pseudo-terminal: %s\n", strerror(errno));
        return 1;
    }
    if (line.pty) {
        printf("%s\n", path.c_str());
        fflush(stdout);
        // The board starts when the line is opened, as a real one resets then.
        while (!stopping && !line.ReaderPresent()) usleep(20 * 1000);
    }

    Pulse pulse(o.pulse);
    size_t signalAt = 0;
    const double start = Now();
    uint64_t nextInput = 0;
    uint64_t nextService = 0;
    double goneSince = -1;
    int state = cpu_Running;
    while (!stopping && state != cpu_Done && state != cpu_Crashed) {
        const double boardTime = double(avr->cycle) / kHz;
        if (o.seconds >= 0 && boardTime >= o.seconds) break;
        if (avr->cycle >= nextInput) {
            nextInput += kInputCycles;
            if (!signalValues.empty() && signalAt == signalValues.size()) break;
            const int value =
                signalValues.empty() ? pulse.NextSample().value : signalValues[signalAt++];
            const bool off = o.fingerOff >= 0 && boardTime >= o.fingerOff;
            const int counts = o.flat >= 0 ? o.flat
                               : off       ? static_cast<int>(o.pulse.baseline)
                                           : value;
            // Rounded up to the next millivolt, so that the converter reads counts again.
            avr_raise_irq(a0, static_cast<uint32_t>((counts * kMillivolts + 1023) / 1024));
        }
        state = avr_run(avr);
        if (o.profile) profile.Step(avr);
        if (avr->cycle >= nextService) {
            nextService += kServiceCycles;
            line.Send(uart.pending);
            if (line.pty && !line.ReaderPresent()) {
                if (goneSince < 0) goneSince = Now();
                if (Now() - goneSince > kGoneSeconds) break;
            } else {
                goneSince = -1;
            }
            if (!o.fast) {
                const double ahead = boardTime - (Now() - start);
                if (ahead > 0.002) usleep(static_cast<useconds_t>(ahead * 1e6));
            }
        }
    }
    line.Send(uart.pending);
    if (line.log != nullptr) fclose(line.log);
    if (o.profile)
        fprintf(stderr,
                "trevanix-board: %lu readings; cycles a reading: %llu on the mean and %llu at "
                "worst for its detection, %llu at worst with its record (of %llu a reading at "
                "500 a second)\n",
                profile.measured,
                static_cast<unsigned long long>(profile.detectionCycles /
                                                (profile.detections ? profile.detections : 1)),
                static_cast<unsigned long long>(profile.worstDetection),
                static_cast<unsigned long long>(profile.worstWithRecord),
                static_cast<unsigned long long>(kInputCycles));
    avr_terminate(avr);
    return 0;
}
