#include "wine.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

const char kWine[] = "/usr/lib/wine/wine64";
const char kServer[] = "/usr/lib/wine/wineserver";

}  // namespace

std::string WindowsZip() {
    return std::string(TREVANIX_WIN_DIR) + "/trevanix-" TREVANIX_VERSION "-win64.zip";
}

std::string WindowsInstaller() {
    return std::string(TREVANIX_WIN_DIR) + "/trevanix-" TREVANIX_VERSION "-win64-setup.exe";
}

std::map<std::string, std::string> Wine::Env() const {
    // A home of its own: a new prefix links Documents, Desktop and the rest to $HOME, where an
    // installer or uninstaller would reach real files.
    return {{"WINEPREFIX", prefix_},
            {"HOME", prefix_ + "-home"},
            {"WINEDEBUG", "-all"},
            // No offers of Mono and Gecko, and no menu entries copied to the real desktop.
            {"WINEDLLOVERRIDES", "mscoree=;mshtml=;winemenubuilder.exe="},
            {"SDL_VIDEO_WINDOW_POS", "0,0"},
            {"FREETYPE_PROPERTIES", ""}};
}

namespace {

// argv without CAP_SYS_ADMIN, which a test run as root would have: Wine is then refused a
// port that another program holds exclusively, as a user's Wine is.
std::vector<std::string> Unprivileged(std::vector<std::string> argv) {
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--bounding-set", "-sys_admin", "--inh-caps", "-sys_admin"});
    return argv;
}

}  // namespace

Wine::Wine() {
    prefix_ = ::testing::TempDir() + "wine-" + std::to_string(getpid());
    app = prefix_ + "-app";
    if (system(("rm -rf " + prefix_ + " " + prefix_ + "-home " + app + " && mkdir -p " + prefix_ +
                " " + prefix_ + "-home")
                   .c_str()) != 0)
        return;
    // A wineserver of our own before the first wine: one started by wine itself would take
    // a pseudo-terminal as its terminal. It leaves by itself 5 s after its last client.
    server_ = std::make_unique<Program>(Unprivileged({kServer, "-f", "-p5"}), Env(), "/");
    usleep(300 * 1000);
    if (Command({"wineboot", "-i"}, 120) != 0) return;
    // Xvfb has no window manager: a managed window would wait 2 s for one to withdraw it
    // when it closes.
    if (Command({"reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/t", "REG_SZ",
                 "/d", "N", "/f"}) != 0)
        return;
    MapPorts({});
    const std::string unzip = "unzip -q " + WindowsZip() + " -d " + app + "-unzip && mv " + app +
                              "-unzip/trevanix-" TREVANIX_VERSION "-win64 " + app + " && rmdir " +
                              app + "-unzip";
    ok = system(unzip.c_str()) == 0;
}

Wine::~Wine() {
    Command({"wineboot", "-e"}, 30);
    if (server_) server_->Wait(30);
    silent_.clear();
    if (system(("rm -rf " + prefix_ + " " + prefix_ + "-home " + app).c_str()) != 0) perror("rm");
}

std::string Wine::Profile() const {
    const std::string users = Drive() + "/users";
    std::string found;
    if (DIR* d = opendir(users.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::string(e->d_name) != "Public") found = e->d_name;
        closedir(d);
    }
    return users + "/" + found;
}

void Wine::MapPorts(const std::vector<std::string>& paths) {
    silent_.clear();
    const std::string reg = prefix_ + "/ports.reg";
    std::ofstream out(reg);
    out << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n";
    for (size_t i = 0; i < 11; ++i) {
        std::string path = i < paths.size() ? paths[i] : "";
        if (path.empty()) {
            silent_.push_back(std::make_unique<FakeSensor>());
            path = silent_.back()->path;
        }
        out << "\"COM" << i + 1 << "\"=\"" << path << "\"\n";
    }
    out.close();
    Command({"regedit", "/S", reg});
}

std::unique_ptr<Program> Wine::Run(const std::string& folder, const std::string& exe,
                                   const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env) {
    std::vector<std::string> argv = Unprivileged({kWine, exe});
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> all = Env();
    for (const auto& [k, v] : env) all[k] = v;
    return std::make_unique<Program>(argv, all, folder);
}

int Wine::Command(const std::vector<std::string>& args, double seconds) {
    std::vector<std::string> argv = Unprivileged({kWine});
    argv.insert(argv.end(), args.begin(), args.end());
    Program p(argv, Env(), "/");
    return p.Wait(seconds);
}
