// The Windows program as it is shipped, run under Wine: a fresh Wine prefix of its own, the
// zip unzipped (or the installer run), and every COM name that the search tries mapped to a
// pseudo-terminal of the test's own, so that no test ever opens a real serial device.
#ifndef TREVANIX_TESTS_E2E_WINE_H
#define TREVANIX_TESTS_E2E_WINE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop.h"
#include "sensor.h"

// The files that make windows leaves in build-win/.
std::string WindowsZip();
std::string WindowsInstaller();

class Wine {
  public:
    // Boots a new prefix under the current DISPLAY. ok is false when it could not.
    Wine();
    ~Wine();
    bool ok = false;

    // The folder the zip was unzipped into, on the Linux side.
    std::string app;

    // Gives COM1 ... COM11 the paths of the test's own pseudo-terminals, in order; an empty
    // path gives the name a silent pseudo-terminal (a name mapped to a missing path would
    // still open under Wine).
    void MapPorts(const std::vector<std::string>& paths);

    // Runs a program under Wine in folder with args; the environment adds env.
    std::unique_ptr<Program> Run(const std::string& folder, const std::string& exe,
                                 const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {});

    // Runs a Wine command to its end and returns its status.
    int Command(const std::vector<std::string>& args, double seconds = 60);

    // The Linux path of the prefix's C: drive, and of the user's profile on it.
    std::string Drive() const { return prefix_ + "/drive_c"; }
    std::string Profile() const;

  private:
    std::map<std::string, std::string> Env() const;
    std::string prefix_;
    std::unique_ptr<Program> server_;
    std::vector<std::unique_ptr<FakeSensor>> silent_;
};

#endif
