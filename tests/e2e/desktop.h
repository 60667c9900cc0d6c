// End-to-end helpers: a private Xvfb, the real program as a child process with its standard
// output captured, xdotool for keys and the mouse, xwd for the screen.
#ifndef TREVANIX_TESTS_E2E_DESKTOP_H
#define TREVANIX_TESTS_E2E_DESKTOP_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pixels.h"

// An 800 x 600 x 24 Xvfb on a free display, which becomes this process's DISPLAY.
class Xvfb {
  public:
    Xvfb();
    ~Xvfb();
    std::string display;  // empty when it did not start
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// The screen as xwd reads it.
struct Frame {
    int w = 0, h = 0;
    std::vector<uint32_t> px;  // 0x00RRGGBB
    Rgb At(int x, int y) const;
    // The pixels of colour c within columns x1..x2 and rows y1..y2, inclusive.
    Points PixelsOf(Rgb c, int x1, int y1, int x2, int y2) const;
    bool operator==(const Frame& o) const { return w == o.w && h == o.h && px == o.px; }
};
Frame Grab();

// Runs "xdotool args" on this process's DISPLAY and waits for it; false when it failed.
bool Xdo(const std::string& args);

// Asks every top-level window to close, as a window manager's close button does.
bool CloseWindows();

// Waits until the screen has not changed for quietMs, at most timeoutMs; returns the frame,
// which is empty (w 0) when the screen kept changing.
Frame GrabWhenStill(int quietMs = 400, int timeoutMs = 10000);

// A child process with its standard output (and error) captured.
class Program {
  public:
    // Starts argv[0] in cwd with this process's environment, less SDL_VIDEODRIVER, plus env.
    Program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& cwd);
    ~Program();

    // Waits until the output holds text; false after seconds.
    bool WaitFor(const std::string& text, double seconds);
    std::string Output();
    // Waits for the exit; returns its status, or -1 when it did not end within seconds.
    int Wait(double seconds);
    bool Running();
    void Signal(int sig);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = -1;
    bool exited_ = false;
    std::mutex lock_;
    std::string output_;
    std::thread reader_;
};

// The monitor, started in the build folder where its font is.
std::map<std::string, std::string> MonitorEnv(const std::string& ports);

// Seconds on a steady clock.
double Now();

#endif
