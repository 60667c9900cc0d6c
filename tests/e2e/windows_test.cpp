// The Windows program as it is shipped, under Wine: unzipped, or installed by its installer,
// into a fresh Wine prefix under a private Xvfb, with the test's pseudo-terminals as COM1 to
// COM11. Under Wine a port opened without sharing can still be opened again, so exclusive
// use, which Windows promises, is not tested here; a port that a Linux program holds
// exclusively is refused, and that is how a port in use is tested.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "pulse.h"
#include "sensor.h"
#include "support.h"
#include "wine.h"

namespace {

const std::string kLinux = std::string(TREVANIX_BUILD_DIR) + "/trevanix";

std::string Records(int n, int seed) {
    std::string s;
    unsigned v = static_cast<unsigned>(seed);
    for (int i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s += std::to_string(300 + static_cast<int>(v >> 16) % 700) + "," +
             std::to_string(60 + i % 30) + "," + (i % 37 == 0 ? "1" : "0") + "\n";
    }
    return s;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// What the program printed to a file that SDL's main wrapper opened in text mode, where
// every line ends in CR LF: the lines with line feeds alone, or "not CR LF" when a line isn't.
std::string Transcript(const std::string& path) {
    const std::string text = FileText(path);
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return "not CR LF: " + text;
        lines += text[i];
    }
    return lines;
}

// Waits until the transcript holds text.
bool FileHolds(const std::string& path, const std::string& text, double seconds) {
    for (const double end = Now() + seconds; Now() < end; usleep(50 * 1000))
        if (Transcript(path).find(text) != std::string::npos) return true;
    return false;
}

// The id of a top-level window named exactly name, waiting up to seconds; empty when none.
std::string WindowNamed(const std::string& name, double seconds) {
    for (const double end = Now() + seconds; Now() < end; usleep(200 * 1000)) {
        const std::vector<std::string> ids =
            Lines(Shell("xdotool search --name '^" + name + "$' 2>/dev/null"));
        if (!ids.empty()) return ids[0];
    }
    return "";
}

// Every file under folder, as paths relative to it, sorted.
std::vector<std::string> FilesUnder(const std::string& folder) {
    return Lines(Shell("cd '" + folder + "' 2>/dev/null && find . -type f | LC_ALL=C sort"));
}

// A five-minute session's recording of the pulse model, as the monitor stamps it.
void WriteRest(const std::string& file) {
    PulseOptions o;
    o.seed = 3;
    o.rhythm = {true, 0.25, 20, 0.1, 12, 4};
    o.clockPpm = 3000;
    o.knockAt = {100.4};
    Pulse pulse(o);
    std::ofstream out(file, std::ios::binary);
    out << "time_s,sample,rate,beat\n";
    char line[64];
    for (double t; (t = pulse.time()) < 200;) {
        const PulseSample p = pulse.NextSample();
        snprintf(line, sizeof line, "%.3f,%d,%d,%d\n", std::ceil(t / 0.09) * 0.09, p.value, p.rate,
                 p.beat ? 1 : 0);
        out << line;
    }
}

// Wine reads the command line in the locale's character set.
const std::map<std::string, std::string> kUtf8 = {{"LC_ALL", "C.UTF-8"}};

}  // namespace

class Windows : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        x_ = new Xvfb;
        wine_ = new Wine;
    }
    static void TearDownTestSuite() {
        delete wine_;
        delete x_;
    }
    void SetUp() override {
        ASSERT_FALSE(x_->display.empty());
        ASSERT_TRUE(wine_->ok) << "no Wine prefix with " << WindowsZip();
        unlink(Stdout().c_str());
    }
    Wine& wine() { return *wine_; }
    std::string Stdout() { return wine_->app + "/stdout.txt"; }

    std::unique_ptr<Program> Monitor(const std::vector<std::string>& args = {},
                                     const std::string& folder = "") {
        const std::string in = folder.empty() ? wine_->app : folder;
        return wine_->Run(in, in + "/trevanix.exe", args);
    }

    // A session on a sensor: records, a click on the offset's up arrow, a repaint, the
    // zoom's up arrow, more records; the screen once it is still.
    Frame Session(FakeSensor& sensor, const std::function<bool()>& found) {
        sensor.Repeat("TRVXV3\n", 200);
        EXPECT_TRUE(found());
        sensor.Stop();
        usleep(500 * 1000);
        sensor.Send(Records(300, 5));
        GrabWhenStill();
        for (const char* step : {"mousemove 20 498 click 1", "key r", "mousemove 20 528 click 1"}) {
            Xdo(step);
            usleep(300 * 1000);
        }
        sensor.Send(Records(500, 9));
        return GrabWhenStill();
    }

    static Xvfb* x_;
    static Wine* wine_;
};

Xvfb* Windows::x_ = nullptr;
Wine* Windows::wine_ = nullptr;

TEST_F(Windows, TheZipIsSmallAndHoldsWhatItNeeds) {
    struct stat st;
    ASSERT_EQ(stat(WindowsZip().c_str(), &st), 0);
    EXPECT_LE(st.st_size, 4 * 1024 * 1024);
    for (const char* f :
         {"trevanix.exe", "trevanix-hrv.exe", "libSDL-1-2-0.dll", "setam.ttf", "README.txt",
          "licences/Trevanix-MIT.txt", "licences/SDL-LGPL-2.1.txt", "licences/SDL-source.txt",
          "licences/FreeType-FTL.txt", "licences/DejaVu.txt"})
        EXPECT_TRUE(Exists(wine().app + "/" + f)) << f;
    // The same sources give the same bytes: one time stamp for all, the names in order.
    EXPECT_EQ(Shell("zipinfo -T " + WindowsZip() + " | awk '/^-/ { print $7 }' | sort -u | wc -l"),
              "1\n");
    const std::vector<std::string> names = Lines(Shell("zipinfo -1 " + WindowsZip()));
    EXPECT_GT(names.size(), 10u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "the zip's order is fixed";
}

// The same records, clicks and keys give the same screen as the Linux program's, pixel for
// pixel: the window, the trace and every text.
TEST_F(Windows, FindsTheSensorAndDrawsWhatLinuxDraws) {
    FakeSensor sensor;
    wine().MapPorts({sensor.path});
    auto mon = Monitor();
    const Frame windows =
        Session(sensor, [&] { return FileHolds(Stdout(), "TRVXV3 found at com1\n", 40); });
    Xdo("key Escape");
    EXPECT_EQ(mon->Wait(20), 0);
    EXPECT_EQ(Transcript(Stdout()),
              "Profundidad bit=32  byte=4\nTest Port com1\nTRVXV3 found at com1\n");

    FakeSensor board;
    Program linux({kLinux}, MonitorEnv(board.path), TREVANIX_BUILD_DIR);
    const Frame native =
        Session(board, [&] { return linux.WaitFor("TRVXV3 found at com1\n", 20); });
    Xdo("key Escape");
    EXPECT_EQ(linux.Wait(10), 0);
    ASSERT_EQ(windows.w, 800);
    ASSERT_EQ(native.w, 800);
    Points differ;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (windows.At(x, y) != native.At(x, y)) differ.insert({x, y});
    EXPECT_EQ(differ, Points{});
    EXPECT_GT(windows.PixelsOf(kBlue, 0, 0, 799, 449).size(), 500u);
}

TEST_F(Windows, WithComOneToNineSilentTheSensorIsFoundOnComTen) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    wine().MapPorts({"", "", "", "", "", "", "", "", "", sensor.path});
    auto mon = Monitor();
    ASSERT_TRUE(FileHolds(Stdout(), "found at", 90)) << Transcript(Stdout());
    std::string want = "Profundidad bit=32  byte=4\n";
    for (int i = 1; i <= 9; ++i) want += "Test Port com" + std::to_string(i) + "\n";
    want += "Test Port \\\\.\\COM10\nTRVXV3 found at \\\\.\\COM10\n";
    EXPECT_EQ(Transcript(Stdout()), want);
    sensor.Stop();
    Xdo("key Escape");
    EXPECT_EQ(mon->Wait(20), 0);
}

// --port names com1's port; a bare COM name is opened in the device namespace.
TEST_F(Windows, PortNamesComOnesPort) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    wine().MapPorts({"", "", "", "", "", "", "", "", "", "", sensor.path});
    auto mon = Monitor({"--port", "COM11"});
    ASSERT_TRUE(FileHolds(Stdout(), "found at", 40)) << Transcript(Stdout());
    EXPECT_EQ(Transcript(Stdout()),
              "Profundidad bit=32  byte=4\nTest Port com1\nTRVXV3 found at com1\n");
    sensor.Stop();
    Xdo("key Escape");
    EXPECT_EQ(mon->Wait(20), 0);
}

// A port that another program holds exclusively, as a serial terminal on Linux does, is named
// with the reason on standard error; standard output is what it was.
TEST_F(Windows, APortInUseIsSaidToBe) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    wine().MapPorts({sensor.path});
    const int holder = open(sensor.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    const std::string stderrTxt = wine().app + "/stderr.txt";
    unlink(stderrTxt.c_str());
    auto mon = Monitor({"--port", "COM1"});
    ASSERT_TRUE(FileHolds(Stdout(), "No TRVXV3\n", 40)) << Transcript(Stdout());
    std::string want = "Profundidad bit=32  byte=4\n";
    for (int i = 1; i <= 9; ++i) want += "Test Port com" + std::to_string(i) + "\n";
    want += "Test Port \\\\.\\COM10\nTest Port \\\\.\\COM11\nPULSE no found \nNo TRVXV3\n";
    EXPECT_EQ(Transcript(Stdout()), want);
    EXPECT_EQ(Transcript(stderrTxt), "trevanix: \\\\.\\COM1 (com1) is in use by another program\n");
    Xdo("key Escape");
    EXPECT_EQ(mon->Wait(20), 0);
    ioctl(holder, TIOCNXCL);
    close(holder);
}

namespace {

// The figures in two programs' JSON are the same, to the last digits' rounding.
void ExpectSameFigures(const std::string& a, const std::string& b) {
    for (const char* key :
         {"beats", "intervals", "artefacts", "lost", "duration_s", "kept_s", "kept_pct",
          "timing_ms", "mean_rr_ms", "mean_hr_bpm", "sdnn_ms", "rmssd_ms", "pnn50_pct", "sd1_ms",
          "sd2_ms", "lf_ms2", "hf_ms2", "lf_hf"}) {
        const std::string k = std::string("\"") + key + "\": ";
        ASSERT_NE(a.find(k), std::string::npos) << a;
        ASSERT_NE(b.find(k), std::string::npos) << b;
        const double x = strtod(a.c_str() + a.find(k) + k.size(), nullptr);
        const double y = strtod(b.c_str() + b.find(k) + k.size(), nullptr);
        EXPECT_NEAR(y, x, std::abs(x) * 1e-6) << key;
    }
    ASSERT_NE(a.find("\"warnings\": "), std::string::npos) << a;
    auto warnings = [](const std::string& json) {
        const size_t at = json.find("\"warnings\": ");
        return json.substr(at, json.find(']', at) + 1 - at);
    };
    EXPECT_EQ(warnings(b), warnings(a));
}

}  // namespace

// The analysis on Windows gives the Linux program's figures, and the same EDF+.
TEST_F(Windows, TheAnalysisGivesLinuxsFigures) {
    const std::string file = wine().app + "/rest.csv";
    WriteRest(file);
    Program native({std::string(TREVANIX_BUILD_DIR) + "/trevanix-hrv", "--json", "--plot",
                    wine().app + "/linux.png", "--edf", wine().app + "/linux.edf", file},
                   {{"FREETYPE_PROPERTIES", ""}}, "/");
    ASSERT_EQ(native.Wait(60), 0);
    auto windows = wine().Run(wine().app, wine().app + "/trevanix-hrv.exe",
                              {"--json", "--plot", "rest.png", "--edf", "rest.edf", "rest.csv"},
                              {{"SDL_STDIO_REDIRECT", "0"}});
    ASSERT_EQ(windows->Wait(60), 0) << windows->Output();
    ExpectSameFigures(native.Output(), windows->Output());
    // The same cairo and FreeType from the same sources, and the same font: the same file.
    const std::string png = FileText(wine().app + "/rest.png");
    EXPECT_GT(png.size(), 10000u);
    EXPECT_TRUE(png == FileText(wine().app + "/linux.png")) << "the pictures differ";
    // The start's local date and time aside (the recording field's and the header's).
    std::string edf = FileText(wine().app + "/rest.edf"),
                linux = FileText(wine().app + "/linux.edf");
    ASSERT_GT(edf.size(), 10000u);
    ASSERT_EQ(edf.size(), linux.size());
    edf.replace(88, 96, 96, ' ');
    linux.replace(88, 96, 96, ' ');
    EXPECT_TRUE(edf == linux) << "the EDF+ files differ";
    // And it reads the Linux program's EDF+ back to the same figures.
    auto back = wine().Run(wine().app, wine().app + "/trevanix-hrv.exe", {"--json", "linux.edf"},
                           {{"SDL_STDIO_REDIRECT", "0"}});
    ASSERT_EQ(back->Wait(60), 0) << back->Output();
    Program again(
        {std::string(TREVANIX_BUILD_DIR) + "/trevanix-hrv", "--json", wine().app + "/linux.edf"},
        {}, "/");
    ASSERT_EQ(again.Wait(60), 0);
    ExpectSameFigures(again.Output(), back->Output());
}

// Names in any script, in a folder named so too: the report and a real picture.
TEST_F(Windows, TheAnalysisTakesNamesInAnyScript) {
    const std::string folder = wine().app + "/Daten \xC3\xBC \xE5\xBF\x83";
    const std::string name = "\xE5\xBF\x83\xE7\x8E\x87 \xC3\xBC.csv";
    const std::string png = "bild \xC3\xBC \xE5\xBF\x83.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteRest(folder + "/" + name);
    Program native({std::string(TREVANIX_BUILD_DIR) + "/trevanix-hrv", "--plot", "linux.png", name},
                   {{"FREETYPE_PROPERTIES", ""}}, folder);
    ASSERT_EQ(native.Wait(60), 0) << native.Output();
    auto windows = wine().Run(folder, wine().app + "/trevanix-hrv.exe", {"--plot", png, name},
                              {{"SDL_STDIO_REDIRECT", "0"}, {"LC_ALL", "C.UTF-8"}});
    ASSERT_EQ(windows->Wait(60), 0) << windows->Output();
    EXPECT_NE(windows->Output().find(name), std::string::npos) << windows->Output();
    const std::string picture = FileText(folder + "/" + png);
    EXPECT_GT(picture.size(), 10000u);
    EXPECT_TRUE(picture == FileText(folder + "/linux.png")) << "the pictures differ";
    EXPECT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
}

// A double-click start that fails says why in a message box, and ends once it is closed.
TEST_F(Windows, WithoutItsFontAMessageBoxSaysSoAndItEndsWithStatusTwo) {
    const std::string bare = wine().app + "-nofont";
    ASSERT_EQ(system(("rm -rf " + bare + " && cp -r " + wine().app + " " + bare + " && rm " + bare +
                      "/setam.ttf")
                         .c_str()),
              0);
    auto mon = Monitor({}, bare);
    const std::string box = WindowNamed("Trevanix", 40);
    ASSERT_FALSE(box.empty()) << "no message box";
    usleep(500 * 1000);
    EXPECT_TRUE(mon->Running()) << "the program waits for the box to be closed";
    EXPECT_TRUE(Xdo("windowfocus --sync " + box + " key Return"));
    EXPECT_EQ(mon->Wait(30), 2);
    EXPECT_EQ(Transcript(bare + "/stdout.txt"),
              "Profundidad bit=32  byte=4\nError cargando Font\n");
    EXPECT_EQ(system(("rm -rf " + bare).c_str()), 0);
}

// The resources Explorer shows: the icon, the version, and the monitor's manifest.
TEST_F(Windows, BothProgramsCarryTheirIconVersionAndManifest) {
    for (const char* exe : {"trevanix.exe", "trevanix-hrv.exe"}) {
        const std::string listed = Shell("wrestool -l '" + wine().app + "/" + exe + "'");
        EXPECT_NE(listed.find("type=group_icon"), std::string::npos) << exe << "\n" << listed;
        EXPECT_NE(listed.find("type=version"), std::string::npos) << exe << "\n" << listed;
        EXPECT_EQ(listed.find("--type=24 ") != std::string::npos,
                  std::string(exe) == "trevanix.exe")
            << exe << "\n"
            << listed;
    }
    const std::string exe = FileText(wine().app + "/trevanix.exe");
    for (const char* s : {"activeCodePage", "dpiAware", "supportedOS"})
        EXPECT_NE(exe.find(s), std::string::npos) << s;
    // The version's strings are UTF-16.
    const std::string product = std::string("P\0r\0o\0d\0u\0c\0t\0N\0a\0m\0e\0\0\0", 24);
    EXPECT_NE(exe.find(product), std::string::npos);
}

TEST_F(Windows, RecordsASessionAndReplaysIt) {
    FakeSensor sensor;
    wine().MapPorts({sensor.path});
    // A name outside any ANSI code page.
    const std::string name = "Sitzung \xC3\xBC \xE5\xBF\x83.csv";
    const std::string file = wine().app + "/" + name;
    unlink(file.c_str());
    auto mon = wine().Run(wine().app, wine().app + "/trevanix.exe", {"--record", name}, kUtf8);
    sensor.Repeat("TRVXV3\n", 200);
    ASSERT_TRUE(FileHolds(Stdout(), "found at com1", 40));
    sensor.Stop();
    usleep(500 * 1000);
    const std::string sent = Records(400, 3);
    sensor.Send(sent);
    const Frame live = GrabWhenStill();
    Xdo("key Escape");
    EXPECT_EQ(mon->Wait(20), 0);

    // Every record, in order, as a line of its own: no CR LF from a text mode.
    const std::string text = FileText(file);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::istringstream lines(text);
    std::string line, values, replayed;
    std::getline(lines, line);
    EXPECT_EQ(line, "time_s,sample,rate,beat");
    double seconds;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(StampedRecord(line, seconds, values)) << line;
        replayed += values + "\n";
    }
    EXPECT_EQ(replayed, sent);

    // The first run's transcript would otherwise answer for the replay before its window is up.
    unlink(Stdout().c_str());
    auto replay = wine().Run(wine().app, wine().app + "/trevanix.exe",
                             {"--replay", name, "--speed", "20"}, kUtf8);
    ASSERT_TRUE(FileHolds(Stdout(), "Profundidad", 60));
    auto differing = [&live](const Frame& f) {
        Points differ;
        for (int y = 0; y <= 450; ++y)
            for (int x = 0; x < 800; ++x)
                if (live.At(x, y) != f.At(x, y)) differ.insert({x, y});
        return differ;
    };
    // A loaded machine may show the replay late; its last frame is the live one.
    Points differ = differing(GrabWhenStill());
    for (const double end = Now() + 30; !differ.empty() && Now() < end;)
        differ = differing(GrabWhenStill());
    EXPECT_EQ(differ, Points{});
    Xdo("key Escape");
    EXPECT_EQ(replay->Wait(20), 0);
}

TEST_F(Windows, AReplugIsFollowedOnceTheTagComesBack) {
    OpenScreen();  // for the glyphs
    const std::string link = wine().app + "-board";
    auto board = std::make_unique<FakeSensor>();
    unlink(link.c_str());
    ASSERT_EQ(symlink(board->path.c_str(), link.c_str()), 0);
    wine().MapPorts({link});
    auto mon = Monitor();
    board->Repeat("TRVXV3\n", 200);
    ASSERT_TRUE(FileHolds(Stdout(), "found at com1", 40));
    board->Stop();
    auto box = [](const Frame& f) { return f.PixelsOf({25, 25, 25}, 375, 555, 578, 577); };

    close(board->master);
    board->master = -1;
    ASSERT_TRUE(FileHolds(Stdout(), "Error leyendo Bytes", 10)) << Transcript(Stdout());
    Frame f;
    for (const double end = Now() + 5;
         Now() < end && box(f) != Glyphs("com1 lost", font, 376, 556);)
        f = GrabWhenStill(200, 2000);
    EXPECT_EQ(box(f), Glyphs("com1 lost", font, 376, 556));

    board = std::make_unique<FakeSensor>();
    unlink(link.c_str());
    ASSERT_EQ(symlink(board->path.c_str(), link.c_str()), 0);
    board->Repeat("TRVXV3\n", 200);
    for (const double end = Now() + 8; Now() < end && box(f) != Glyphs("com1", font, 376, 556);)
        f = GrabWhenStill(200, 2000);
    EXPECT_EQ(box(f), Glyphs("com1", font, 376, 556));
    board->Stop();
    board->Send(Records(200, 4));
    f = GrabWhenStill();
    EXPECT_GT(f.PixelsOf(kBlue, 0, 0, 799, 449).size(), 300u) << "drawn again";
    Xdo("key Escape");
    EXPECT_EQ(mon->Wait(20), 0);
    unlink(link.c_str());
}

// The Uninstall entry's values, as reg query prints them; empty when there is no entry.
std::string UninstallEntry(Wine& wine) {
    auto reg = wine.Run(
        "/", "reg",
        {"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Trevanix"});
    return reg->Wait(60) == 0 ? reg->Output() : "";
}

// Waits for the uninstaller, which runs on from a copy of itself, to have removed path.
void WaitGone(const std::string& path) {
    for (const double end = Now() + 20; Now() < end && Exists(path);) usleep(200 * 1000);
}

// The installer puts the program, its Start-menu entry and its Uninstall entry in place; the
// uninstaller removes exactly those, and a recording the user made in the program's folder
// stays.
TEST_F(Windows, TheUninstallerRemovesWhatWasInstalledAndKeepsTheUsersFiles) {
    ASSERT_EQ(wine().Command({WindowsInstaller(), "/S"}, 120), 0);
    const std::string home = wine().Profile();
    const std::string dir = home + "/AppData/Local/Programs/Trevanix";
    const std::string menu =
        home + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Trevanix/Trevanix.lnk";
    for (const char* f : {"/trevanix.exe", "/libSDL-1-2-0.dll", "/setam.ttf", "/uninstall.exe",
                          "/README.txt", "/licences/Trevanix-MIT.txt"})
        EXPECT_TRUE(Exists(dir + f)) << dir << f;
    EXPECT_TRUE(Exists(menu)) << menu;
    const std::string entry = UninstallEntry(wine());
    for (const char* value : {"DisplayName", "DisplayVersion", "Publisher", "DisplayIcon",
                              "EstimatedSize", "NoModify", "NoRepair", "UninstallString"})
        EXPECT_NE(entry.find(value), std::string::npos) << value << " in " << entry;

    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 200);
    wine().MapPorts({sensor.path});
    auto mon = wine().Run(dir, dir + "/trevanix.exe", {"--record", "session.csv"});
    EXPECT_TRUE(FileHolds(dir + "/stdout.txt", "TRVXV3 found at com1\n", 40));
    sensor.Stop();
    sensor.Send(Records(50, 4));
    usleep(1500 * 1000);
    Xdo("key Escape");
    EXPECT_EQ(mon->Wait(20), 0);
    const std::string recording = FileText(dir + "/session.csv");
    ASSERT_GT(recording.size(), 100u);

    EXPECT_EQ(wine().Command({dir + "/uninstall.exe", "/S"}, 60), 0);
    WaitGone(dir + "/uninstall.exe");
    EXPECT_EQ(FilesUnder(dir), std::vector<std::string>{"./session.csv"});
    EXPECT_EQ(FileText(dir + "/session.csv"), recording);
    EXPECT_FALSE(Exists(menu));
    EXPECT_EQ(UninstallEntry(wine()), "");
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

// A folder of the user's chosen for the program gets a Trevanix folder of its own inside it,
// and every file of the user's survives the uninstaller.
TEST_F(Windows, AFolderThatHoldsFilesGetsATrevanixFolderAndKeepsThemAll) {
    const std::string daten = wine().Drive() + "/Daten";
    ASSERT_EQ(
        system(("rm -rf " + daten + " && mkdir -p " + daten + "/sub && echo a > " + daten +
                "/a.txt && echo b > " + daten + "/sub/b.txt && echo c > " + daten + "/README.txt")
                   .c_str()),
        0);
    const std::vector<std::string> theirs = {"./README.txt", "./a.txt", "./sub/b.txt"};
    ASSERT_EQ(wine().Command({WindowsInstaller(), "/S", "/D=C:\\Daten"}, 120), 0);
    EXPECT_TRUE(Exists(daten + "/Trevanix/trevanix.exe"));
    EXPECT_EQ(FileText(daten + "/README.txt"), "c\n") << "nothing of the user's is overwritten";
    EXPECT_EQ(wine().Command({"C:\\Daten\\Trevanix\\uninstall.exe", "/S"}, 60), 0);
    WaitGone(daten + "/Trevanix");
    EXPECT_EQ(FilesUnder(daten), theirs);
    EXPECT_FALSE(Exists(daten + "/Trevanix"));
    EXPECT_EQ(system(("rm -rf " + daten).c_str()), 0);
}
