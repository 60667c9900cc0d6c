/*
 * Starts an X server and child programs for a test, reads the screen back as pixels, and sends
 * input or close requests. Xvfb's constructor sets DISPLAY, which Grab, Xdo, CloseWindows and each
 * Program started later rely on, so it has to come first. Screen reads go from the xwd dump
 * through Grab into a Frame, which is searched by colour. A Program's output travels through a
 * pipe to a reader thread, which shares output_ with the test under lock_. Its exit status is
 * collected once, by Running, and Wait builds on that.
 */
#include "desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Xvfb::Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        // The pipe is made without close-on-exec, so the server inherits the descriptor whose
        // number it is given and writes the display number it picked there. With -noreset it keeps
        // its state when the last client, such as a short xwd run, disconnects.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early gives end of file at once
    // instead of a 10 s wait.
    close(fds[1]);
    char buf[32] = {};
    size_t got = 0;
    pollfd p = {fds[0], POLLIN, 0};
    // The number may arrive in pieces, so reading goes on to the newline. The last byte of buf
    // stays zero, which strchr and atoi need.
    while (got < sizeof buf - 1 && poll(&p, 1, 10000) == 1) {
        ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (strchr(buf, '\n')) break;
    }
    close(fds[0]);
    if (got == 0) {
        fprintf(stderr, "Xvfb did not start\n");
        return;
    }
    display = ":" + std::to_string(atoi(buf));
    setenv("DISPLAY", display.c_str(), 1);
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

Rgb Frame::At(int x, int y) const {
    const uint32_t v = px[static_cast<size_t>(y) * w + x];
    return {static_cast<Uint8>(v >> 16), static_cast<Uint8>(v >> 8), static_cast<Uint8>(v)};
}

Points Frame::PixelsOf(Rgb c, int x1, int y1, int x2, int y2) const {
    Points p;
    // The upper bounds are clipped to the frame, so an empty Frame gives an empty set; x1 and y1
    // must not be negative.
    for (int y = y1; y <= y2 && y < h; ++y)
        for (int x = x1; x <= x2 && x < w; ++x)
            if (At(x, y) == c) p.insert({x, y});
    return p;
}

namespace {

uint32_t Be32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

Frame Grab() {
    Frame f;
    FILE* in = popen("xwd -root -silent", "r");
    if (in == nullptr) return f;
    std::string data;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) data.append(buf, n);
    pclose(in);
    if (data.size() < 100) return f;
    // The header is 25 big-endian words; the colour map follows it, then the pixels.
    const auto* h = reinterpret_cast<const unsigned char*>(data.data());
    const uint32_t headerSize = Be32(h), width = Be32(h + 16), height = Be32(h + 20);
    const uint32_t byteOrder = Be32(h + 28), bitsPerPixel = Be32(h + 44);
    const uint32_t bytesPerLine = Be32(h + 48), colours = Be32(h + 76);
    // Each colour map entry takes 12 bytes: a 100-byte header with 256 colours puts the first
    // pixel at 100 + 3072 = 3172.
    const size_t offset = headerSize + size_t{colours} * 12;
    if (bitsPerPixel != 32 || data.size() < offset + size_t{bytesPerLine} * height) return f;
    f.w = static_cast<int>(width);
    f.h = static_cast<int>(height);
    f.px.resize(size_t{width} * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are stepped by bytesPerLine, since a row may be padded beyond width * 4.
            const auto* p = h + offset + size_t{y} * bytesPerLine + x * 4;
            // Byte order 0 is least significant first, so a pixel lies as blue, green, red,
            // unused; otherwise as unused, red, green, blue.
            f.px[size_t{y} * width + x] =
                (byteOrder == 0 ? uint32_t{p[2]} << 16 | p[1] << 8 | p[0]
                                : uint32_t{p[1]} << 16 | p[2] << 8 | p[3]);
        }
    return f;
}

Frame GrabWhenStill(int quietMs, int timeoutMs) {
    const double end = Now() + timeoutMs / 1000.0;
    Frame last = Grab();
    double since = Now();
    while (Now() < end) {
        usleep(100 * 1000);
        Frame f = Grab();
        if (f == last) {
            if ((Now() - since) * 1000 >= quietMs) return f;
        } else {
            last = f;
            // Any change restarts the quiet period, so quietMs counts from the last differing
            // frame.
            since = Now();
        }
    }
    fprintf(stderr, "the screen kept changing\n");
    return Frame();
}

bool Xdo(const std::string& args) {
    const std::string command = "xdotool " + args;
    if (system(command.c_str()) == 0) return true;
    fprintf(stderr, "failed: %s\n", command.c_str());
    return false;
}

bool CloseWindows() {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom remove = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = children[i];
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(remove);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, children[i], False, NoEventMask, &e);
    }
    if (children) XFree(children);
    XSync(d, False);
    XCloseDisplay(d);
    return n > 0;
}

Program::Program(const std::vector<std::string>& argv,
                 const std::map<std::string, std::string>& env, const std::string& cwd) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const char* eq = strchr(*e, '=');
        if (eq) vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    vars.erase("SDL_VIDEODRIVER");
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> envs;
    for (const auto& [k, v] : vars) envs.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    // These pointers lead into envs and argvCopy, which must stay alive and unchanged until the
    // fork.
    for (auto& e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& a : argvCopy) args.push_back(&a[0]);
    args.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps other children from inheriting this write end, which would hold off the
    // reader's end of file. The dup2 copies on 1 and 2 lose the flag and survive execve.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    reader_ = std::thread([this] {
        char buf[4096];
        for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) {
            std::lock_guard<std::mutex> g(lock_);
            output_.append(buf, static_cast<size_t>(n));
        }
    });
}

Program::~Program() {
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(5);
    }
    // The reader uses out_, so it is joined before the descriptor is closed.
    if (reader_.joinable()) reader_.join();
    close(out_);
}

bool Program::WaitFor(const std::string& text, double seconds) {
    const double end = Now() + seconds;
    while (Now() < end) {
        if (Output().find(text) != std::string::npos) return true;
        usleep(20 * 1000);
    }
    // One last look catches text that arrived during the final sleep.
    return Output().find(text) != std::string::npos;
}

std::string Program::Output() {
    std::lock_guard<std::mutex> g(lock_);
    return output_;
}

bool Program::Running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // A child can be reaped once, so the result is kept and later calls skip waitpid.
        exited_ = true;
        // Death by a signal is reported as in a shell: SIGKILL, 9, gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int Program::Wait(double seconds) {
    const double end = Now() + seconds;
    while (Running() && Now() < end) usleep(10 * 1000);
    if (Running()) return -1;
    // Joining here lets the reader drain the pipe, so Output is complete once Wait has returned a
    // status.
    if (reader_.joinable()) reader_.join();
    return status_;
}

void Program::Signal(int sig) {
    kill(pid_, sig);
}

std::map<std::string, std::string> MonitorEnv(const std::string& ports) {
    return {{"TREVANIX_PORTS", ports}};
}
