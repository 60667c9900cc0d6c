// The line-rate benchmark: the real monitor under Xvfb, fed by the simulator, beside
// feedgnuplot fed the same records. Reports records drawn against records sent (the final
// plot area against a replay of the simulator's log through the library), CPU per 1,000
// records and share of a core for the monitor, the X server and the peer, and how long
// Escape takes while the stream runs.
//
// The monitor runs on each SDL 1.2 that is installed: classic SDL 1.2, then sdl12-compat over
// SDL2 with its default renderer and with SDL2's software renderer.
//
//   line_rate [seconds]        (20 by default)
//   line_rate seconds wine     only the Windows program under Wine
//   line_rate seconds pi       only the Raspberry Pi programs of build-pi/ under qemu-user
//   line_rate --soak seconds   one long run at 100 records a second: memory and lost records
#include <dirent.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "replay.h"

namespace {

const std::string kBuild = TREVANIX_BUILD_DIR;

// Which SDL 1.2 the monitor loads, and how, for the current run.
std::map<std::string, std::string> sdlEnv;

std::map<std::string, std::string> Env(const std::string& ports) {
    std::map<std::string, std::string> env = MonitorEnv(ports);
    env.insert(sdlEnv.begin(), sdlEnv.end());
    return env;
}

// The folder of sdl12-compat's libSDL-1.2.so.0, or empty when it is not installed.
std::string CompatDir() {
    FILE* p = popen("dpkg -L libsdl1.2-compat 2>/dev/null | grep '/libSDL-1.2.so.0$'", "r");
    if (p == nullptr) return "";
    char line[512] = {};
    const bool got = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string path = got ? line : "";
    while (!path.empty() && path.back() == '\n') path.pop_back();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// CPU seconds that a process has used, user and system.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double user = 0, sys = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) user = std::stod(f);
        if (i == 15) {
            sys = std::stod(f);
            break;
        }
    }
    return (user + sys) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processes below root (root included) whose command name is one of names.
std::vector<pid_t> Descendants(pid_t root, const std::vector<std::string>& names) {
    std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
    std::vector<std::string> comms;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
        const pid_t pid = atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        all.push_back({pid, parent});
        comms.push_back(text.substr(open + 1, close - open - 1));
    }
    closedir(d);
    std::vector<pid_t> tree = {root}, picked;
    for (size_t i = 0; i < tree.size(); ++i)
        for (size_t j = 0; j < all.size(); ++j)
            if (all[j].second == tree[i]) tree.push_back(all[j].first);
    for (pid_t p : tree)
        for (size_t j = 0; j < all.size(); ++j)
            if (all[j].first == p)
                for (const std::string& n : names)
                    if (comms[j].rfind(n, 0) == 0) picked.push_back(p);
    return picked;
}

double CpuOf(const std::vector<pid_t>& pids) {
    double s = 0;
    for (pid_t p : pids) s += CpuSeconds(p);
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long Records(const std::string& bytes) {
    long n = 0;
    std::istringstream in(bytes);
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] >= '0' && l[0] <= '9') ++n;
    return n;
}

// Starts the simulator; returns its device, or empty.
std::string StartSim(Program& sim) {
    if (!sim.WaitFor("\n", 5)) return "";
    const std::string out = sim.Output();
    return out.substr(0, out.find('\n'));
}

// Holds the stream, lets the monitor draw what is on its way, and compares its plot area
// with the replay of every byte sent; prints the result. The log may hold one chunk more
// than the line. Returns true when the plot area is identical to the replay.
bool CheckDrawn(Program& sim, const std::string& log) {
    sim.Signal(SIGSTOP);
    const Frame f = GrabWhenStill(500, 20000);
    std::string bytes = ReadFile(log);
    const long sent = Records(bytes);
    size_t differ = 0;
    bool exact = false;
    for (int drop = 0; drop < 2 && !exact; ++drop) {
        if (drop == 1) bytes.erase(bytes.rfind('\n', bytes.size() - 2) + 1);
        Replay(bytes);
        differ = PlotDifferences(f).size();
        exact = differ == 0;
    }
    sim.Signal(SIGCONT);
    if (exact)
        printf("  records drawn / sent: %ld / %ld = 1.000 (plot area identical to the replay)\n",
               Records(bytes), Records(bytes));
    else
        printf(
            "  records drawn / sent: MISMATCH with %ld sent, %zu plot pixels differ from the "
            "replay\n",
            sent, differ);
    return exact;
}

long RssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string l; std::getline(in, l);)
        if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
    return -1;
}

struct Figures {
    long sent = 0;
    double seconds = 0, cpu = 0, xcpu = 0;
};

void Print(const char* who, const Figures& f) {
    printf("  %-28s %8.3f core  %8.2f ms CPU per 1,000 records\n", who, f.cpu / f.seconds,
           f.sent ? f.cpu * 1e6 / f.sent : 0.0);
}

// The Windows program as make windows ships it, under Wine in a prefix of its own: COM1 is the
// simulator's pseudo-terminal, COM2 to COM11 silent ones of the benchmark's own.
struct WineRun {
    std::string prefix = "/tmp/trevanix-bench-wine-" + std::to_string(getpid());
    std::string app = prefix + "-app";
    std::unique_ptr<Program> server;
    std::vector<int> silent;

    std::map<std::string, std::string> Env() const {
        return {{"WINEPREFIX", prefix},
                {"WINEDEBUG", "-all"},
                {"WINEDLLOVERRIDES", "mscoree=;mshtml=;winemenubuilder.exe="},
                {"SDL_VIDEO_WINDOW_POS", "0,0"}};
    }
    int Wine(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/lib/wine/wine64"};
        argv.insert(argv.end(), args.begin(), args.end());
        Program p(argv, Env(), "/");
        return p.Wait(120);
    }
    // Boots the prefix, maps the ports and unzips the program. False when it can't.
    bool Start(const std::string& device) {
        const std::string zip =
            std::string(TREVANIX_WIN_DIR) + "/trevanix-" TREVANIX_VERSION "-win64";
        if (system(("rm -rf " + prefix + " " + app + " && mkdir -p " + prefix + " && cp -r " + zip +
                    " " + app)
                       .c_str()) != 0)
            return false;
        server = std::make_unique<Program>(
            std::vector<std::string>{"/usr/lib/wine/wineserver", "-f", "-p5"}, Env(), "/");
        usleep(300 * 1000);
        if (Wine({"wineboot", "-i"}) != 0) return false;
        std::ofstream reg(prefix + "/ports.reg");
        reg << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n";
        reg << "\"COM1\"=\"" << device << "\"\n";
        for (int i = 2; i <= 11; ++i) {
            int master, slave;
            openpty(&master, &slave, nullptr, nullptr, nullptr);
            silent.insert(silent.end(), {master, slave});
            reg << "\"COM" << i << "\"=\"" << ttyname(slave) << "\"\n";
        }
        reg << "\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n\"Managed\"=\"N\"\n";
        reg.close();
        return Wine({"regedit", "/S", prefix + "/ports.reg"}) == 0;
    }
    ~WineRun() {
        Wine({"wineboot", "-e"});
        if (server) server->Wait(30);
        for (int fd : silent) close(fd);
        if (system(("rm -rf " + prefix + " " + app).c_str()) != 0) perror("rm");
    }
};

bool wineRun = false;  // the monitor is the Windows program under Wine
// How the monitor is started: this build's, or a Raspberry Pi build's under qemu-user.
std::vector<std::string> monitorCommand = {kBuild + "/trevanix"};

// The monitor at one rate; with record, it also records the session. False when it did not
// run.
bool Monitor(const std::string& rate, double seconds, bool record = false) {
    Xvfb x;
    const std::string log = "/tmp/trevanix-line-rate-" + std::to_string(getpid()) + ".log";
    const std::string csv = "/tmp/trevanix-line-rate-" + std::to_string(getpid()) + ".csv";
    Program sim({kBuild + "/trevanix-sim", "--rate", rate, "--seed", "1", "--log", log}, {}, "/");
    const std::string device = StartSim(sim);
    std::vector<std::string> argv = monitorCommand;
    if (record) {
        unlink(csv.c_str());
        argv.insert(argv.end(), {"--record", csv});
    }
    std::unique_ptr<WineRun> wine;
    std::unique_ptr<Program> monitor;
    bool found = false;
    if (wineRun) {
        wine = std::make_unique<WineRun>();
        if (!device.empty() && wine->Start(device)) {
            monitor = std::make_unique<Program>(
                std::vector<std::string>{"/usr/lib/wine/wine64", wine->app + "/trevanix.exe"},
                wine->Env(), wine->app);
            for (const double end = Now() + 40; Now() < end && !found; usleep(100 * 1000))
                found =
                    ReadFile(wine->app + "/stdout.txt").find("found at com1") != std::string::npos;
        }
    } else {
        monitor = std::make_unique<Program>(argv, Env(device), kBuild);
        found = !device.empty() && monitor->WaitFor("found at com1", 30);
    }
    if (!found) {
        printf("  FAILED: the monitor did not find the simulator\n%s",
               monitor ? monitor->Output().c_str() : "");
        return false;
    }
    Program& mon = *monitor;
    sleep(2);
    Figures m, xs, ws;
    const long before = Records(ReadFile(log));
    const double t0 = Now(), c0 = CpuSeconds(mon.pid()), x0 = CpuSeconds(x.pid());
    const double w0 = wine ? CpuSeconds(wine->server->pid()) : 0;
    usleep(static_cast<useconds_t>(seconds * 1e6));
    m.cpu = CpuSeconds(mon.pid()) - c0;
    xs.cpu = CpuSeconds(x.pid()) - x0;
    if (wine) ws.cpu = CpuSeconds(wine->server->pid()) - w0;
    m.seconds = xs.seconds = ws.seconds = Now() - t0;
    m.sent = xs.sent = ws.sent = Records(ReadFile(log)) - before;
    printf("  records sent %ld in %.1f s (%.0f a second)\n", m.sent, m.seconds, m.sent / m.seconds);

    CheckDrawn(sim, log);
    Print(wine ? "trevanix.exe" : "monitor", m);
    if (wine) Print("wineserver", ws);
    Print("X server (Xvfb)", xs);

    sleep(1);
    const double e0 = Now();
    Xdo("key Escape");
    const int status = mon.Wait(10);
    const double took = Now() - e0;
    printf(
        "  Escape while streaming: ended with %d after %.0f ms (%.0f ms before the 500 ms "
        "shutdown wait)\n",
        status, took * 1000, (took - 0.5) * 1000);
    sim.Signal(SIGTERM);
    sim.Wait(10);
    unlink(log.c_str());
    if (record) {
        printf("  recorded: %ld records\n", Records(ReadFile(csv)));
        unlink(csv.c_str());
    }
    return true;
}

// feedgnuplot on the same records: the samples only, a 401-point window, replotted once a
// second (its default) and, in a second run, ten times a second. False when it did not run.
bool Peer(const std::string& rate, const std::string& period, double seconds) {
    Xvfb x;
    Program sim({kBuild + "/trevanix-sim", "--rate", rate, "--seed", "1", "--no-tag"}, {}, "/");
    const std::string device = StartSim(sim);
    const std::string pipeline = "stdbuf -oL cut -d, -f1 < " + device + " | feedgnuplot --stream " +
                                 period + " --xlen 401 --lines --terminal x11 --exit";
    Program peer({"/bin/sh", "-c", pipeline}, {}, "/");
    sleep(3);
    const std::vector<std::string> names = {"feedgnuplot", "perl", "gnuplot"};
    Figures p, xs;
    const double t0 = Now(), c0 = CpuOf(Descendants(peer.pid(), names));
    const double a0 = CpuOf(Descendants(peer.pid(), {"cut"})), x0 = CpuSeconds(x.pid());
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const std::vector<pid_t> pids = Descendants(peer.pid(), names);
    p.cpu = CpuOf(pids) - c0;
    xs.cpu = CpuSeconds(x.pid()) - x0;
    const double adapter = CpuOf(Descendants(peer.pid(), {"cut"})) - a0;
    p.seconds = xs.seconds = Now() - t0;
    const double perSecond = rate == "max" ? 115200.0 / 10 / 9 : std::stod(rate);
    p.sent = xs.sent = static_cast<long>(perSecond * p.seconds);

    // At the end of the stream, the time it still needs to take in what was sent.
    const double s0 = Now();
    sim.Signal(SIGTERM);
    sim.Wait(10);
    const int status = peer.Wait(120);
    const double backlog = Now() - s0;
    if (status != 0 || pids.empty()) {
        printf("  feedgnuplot --stream %s FAILED: it did not run (status %d)%s\n", period.c_str(),
               status, status == 127 ? "; make bench installs it" : "");
        return false;
    }
    Print(("feedgnuplot --stream " + period).c_str(), p);
    Print("X server (Xvfb)", xs);
    printf("  (the cut that hands it the samples: %.3f core)\n", adapter / p.seconds);
    printf("  keeps up: %s (done %.1f s after the stream ended, status %d)\n",
           backlog < 2 ? "yes" : "no", backlog, status);
    return true;
}

// With unplug, the simulator goes once the monitor has found it, as a board pulled out. False
// when the monitor did not start as it should.
bool Idle(const std::string& label, const std::vector<std::string>& simArgs, double seconds,
          bool unplug = false) {
    Xvfb x;
    std::string ports;
    std::unique_ptr<Program> sim;
    if (!simArgs.empty()) {
        std::vector<std::string> argv = {kBuild + "/trevanix-sim"};
        argv.insert(argv.end(), simArgs.begin(), simArgs.end());
        sim.reset(new Program(argv, {}, "/"));
        ports = StartSim(*sim);
    }
    Program mon({kBuild + "/trevanix"}, Env(ports), kBuild);
    if (!mon.WaitFor(simArgs.empty() ? "No TRVXV3" : "found at", 30)) {
        printf("  idle, %s FAILED: the monitor did not start\n%s", label.c_str(),
               mon.Output().c_str());
        if (sim) sim->Signal(SIGTERM);
        return false;
    }
    if (unplug && sim) {
        sim->Signal(SIGTERM);
        sim->Wait(10);
    }
    sleep(2);
    const double t0 = Now(), c0 = CpuSeconds(mon.pid());
    usleep(static_cast<useconds_t>(seconds * 1e6));
    printf("  idle, %-38s %8.4f core\n", label.c_str(),
           (CpuSeconds(mon.pid()) - c0) / (Now() - t0));
    Xdo("key Escape");
    mon.Wait(10);
    if (sim) sim->Signal(SIGTERM);
    return true;
}

// A long run at the typical rate: resident memory after the first minute and at the end,
// and no record lost.
int Soak(double seconds) {
    Xvfb x;
    const std::string log = "/tmp/trevanix-soak-" + std::to_string(getpid()) + ".log";
    Program sim({kBuild + "/trevanix-sim", "--rate", "100", "--seed", "2", "--log", log}, {}, "/");
    const std::string device = StartSim(sim);
    Program mon({kBuild + "/trevanix"}, Env(device), kBuild);
    if (device.empty() || !mon.WaitFor("found at com1", 30)) return 1;
    const double start = Now(), c0 = CpuSeconds(mon.pid());
    const long startKiB = RssKiB(mon.pid());
    sleep(60);
    const long minuteKiB = RssKiB(mon.pid());
    for (double next = 120; next <= seconds; next += 60) {
        usleep(static_cast<useconds_t>((start + next - Now()) * 1e6));
        printf("  %4.0f s: resident %ld KiB\n", Now() - start, RssKiB(mon.pid()));
    }
    const long endKiB = RssKiB(mon.pid());
    const double cpu = CpuSeconds(mon.pid()) - c0, took = Now() - start;
    printf("Soak: %.0f s at 100 records a second, %ld records sent\n", took,
           Records(ReadFile(log)));
    printf(
        "  resident memory: %ld KiB at start, %ld KiB after a minute, %ld KiB at the end "
        "(%+ld KiB)\n",
        startKiB, minuteKiB, endKiB, endKiB - minuteKiB);
    printf("  monitor: %.4f core\n", cpu / took);
    const bool exact = CheckDrawn(sim, log);
    Xdo("key Escape");
    const int status = mon.Wait(10);
    printf("  Escape: status %d\n", status);
    sim.Signal(SIGTERM);
    sim.Wait(10);
    unlink(log.c_str());
    return exact && status == 0 && endKiB - minuteKiB < 1024 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 2 && std::string(argv[1]) == "--soak") return Soak(atof(argv[2]));
    const double seconds = argc > 1 ? atof(argv[1]) : 20;
    struct Sdl {
        const char* name;
        std::map<std::string, std::string> env;
    };
    std::vector<Sdl> sdls = {{"classic SDL 1.2", {}}};
    const std::string compat = CompatDir();
    if (!compat.empty()) {
        sdls.push_back({"sdl12-compat, SDL2's default renderer", {{"LD_LIBRARY_PATH", compat}}});
        sdls.push_back({"sdl12-compat, SDL_RENDER_DRIVER=software",
                        {{"LD_LIBRARY_PATH", compat}, {"SDL_RENDER_DRIVER", "software"}}});
    }
    bool ok = true;  // every program ran
    const bool onlyWine = argc > 2 && std::string(argv[2]) == "wine";
    const bool onlyPi = argc > 2 && std::string(argv[2]) == "pi";
    if (onlyWine || onlyPi) sdls.clear();
    if (onlyPi) {
        const std::string pi = std::string(TREVANIX_SOURCE_DIR) + "/build-pi/";
        for (const auto& [arch, qemu] :
             {std::pair<std::string, std::string>{"arm64", "qemu-aarch64"},
              {"armhf", "qemu-arm"}}) {
            monitorCommand = {"/usr/bin/" + qemu, "-L", pi + arch + "/sysroot",
                              pi + arch + "/cmake/trevanix"};
            printf("== the %s program under %s (classic SDL 1.2)\n", arch.c_str(), qemu.c_str());
            printf("Full line rate: 115200 baud, nine-byte records\n");
            ok &= Monitor("max", seconds);
            printf("Typical rate: 100 records a second\n");
            ok &= Monitor("100", seconds);
        }
        return ok ? 0 : 1;
    }
    for (const Sdl& sdl : sdls) {
        sdlEnv = sdl.env;
        printf("== %s\n", sdl.name);
        printf("Full line rate: 115200 baud, nine-byte records\n");
        ok &= Monitor("max", seconds);
        if (sdl.env.empty()) {
            printf("Full line rate, recording the session (--record)\n");
            ok &= Monitor("max", seconds, true);
        }
        printf("Typical rate: 100 records a second\n");
        ok &= Monitor("100", seconds);
        printf("Idle\n");
        ok &= Idle("a port open, tag lines only", {"--rate", "0.1"}, seconds / 2);
        ok &= Idle("no port", {}, seconds / 2);
        ok &= Idle("the board unplugged, looked for", {"--rate", "0.1"}, seconds / 2, true);
    }
    if (access((std::string(TREVANIX_WIN_DIR) + "/trevanix-" TREVANIX_VERSION "-win64").c_str(),
               R_OK) == 0) {
        wineRun = true;
        sdlEnv = {};
        printf("== the Windows program under Wine (wine64, classic SDL 1.2 for Windows)\n");
        printf("Full line rate: 115200 baud, nine-byte records\n");
        ok &= Monitor("max", seconds);
        printf("Typical rate: 100 records a second\n");
        ok &= Monitor("100", seconds);
        wineRun = false;
    }
    if (onlyWine) return ok ? 0 : 1;
    printf("== the peer\n");
    ok &= Peer("max", "1", seconds);
    ok &= Peer("max", "0.1", seconds);
    ok &= Peer("100", "1", seconds);
    ok &= Peer("100", "0.1", seconds);
    return ok ? 0 : 1;
}
