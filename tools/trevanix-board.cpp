// trevanix-board: the sensor board's real firmware on a simulated ATmega328P (simavr), with
// the simulator's pulse model on A0 and the UART on a pseudo-terminal whose path it prints
// first, as trevanix-sim does. The board starts when a reader opens the line, as a real one
// resets then, and it runs at the pace of real time unless --fast.
#include <fcntl.h>
#include <getopt.h>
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
    "  --finger-off S  the pulse gives way to a flat line after S seconds\n"
    "  --seconds S     stop after S seconds of the board's time\n"
    "  --fast          run as fast as the simulation goes, not at the pace of real time\n"
    "  --stdout        write the UART to standard output instead of a pseudo-terminal\n"
    "  --log FILE      also write every byte that went out on the line to FILE\n";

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
};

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
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    o.pulse.rate = 500;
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

    elf_firmware_t firmware = {};
    if (elf_read_firmware(o.firmware, &firmware) != 0) {
        fprintf(stderr, "trevanix-board: cannot read the firmware %s\n", o.firmware);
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
            const int value = pulse.NextSample().value;
            const bool off = o.fingerOff >= 0 && boardTime >= o.fingerOff;
            const int counts = o.flat >= 0 ? o.flat
                               : off       ? static_cast<int>(o.pulse.baseline)
                                           : value;
            // Rounded up to the next millivolt, so that the converter reads counts again.
            avr_raise_irq(a0, static_cast<uint32_t>((counts * kMillivolts + 1023) / 1024));
        }
        state = avr_run(avr);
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
    avr_terminate(avr);
    return 0;
}
