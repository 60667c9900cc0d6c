// The Debian package that make package builds, as a user's system would see it. The package
// is built by the test fixture "deb" before these run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop.h"
#include "support.h"

namespace {

const std::string kBuild = TREVANIX_BUILD_DIR;

// Only the end is stripped, so command output can be compared with a plain string. The empty check
// must come first, since back() on an empty string is undefined.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

// The file name is joined from adjacent literals, so both macros must be string literals: version
// V on architecture A gives trevanix_V_A.deb.
std::string Deb() {
    return kBuild + "/trevanix_" TREVANIX_VERSION "_" TREVANIX_DEB_ARCH ".deb";
}

std::string Field(const std::string& name) {
    return Trim(Shell("dpkg-deb -f " + Deb() + " " + name));
}

}  // namespace

TEST(Package, HoldsTheProgramItsMenuEntryAndItsDocumentation) {
    ASSERT_EQ(access(Deb().c_str(), R_OK), 0) << Deb();
    // A listed file's line ends with its path, so the space before and the newline after pin the
    // whole name: ./usr/bin/trevanix isn't satisfied by the line for ./usr/bin/trevanix-sim, nor
    // by a symbolic link, whose line goes on with an arrow.
    const std::string list = Shell("dpkg-deb -c " + Deb());
    for (const char* path :
         {"./usr/bin/trevanix", "./usr/bin/trevanix-sim", "./usr/bin/trevanix-hrv",
          "./usr/libexec/trevanix/trevanix", "./usr/share/man/man1/trevanix-hrv.1.gz",
          "./usr/share/applications/org.trevanix.Trevanix.desktop",
          "./usr/share/metainfo/org.trevanix.Trevanix.metainfo.xml",
          "./usr/share/icons/hicolor/scalable/apps/trevanix.svg",
          "./usr/share/icons/hicolor/48x48/apps/trevanix.png", "./usr/share/man/man1/trevanix.1.gz",
          "./usr/share/man/man1/trevanix-sim.1.gz", "./usr/share/doc/trevanix/copyright",
          "./usr/share/doc/trevanix/changelog.gz"})
        EXPECT_NE(list.find(std::string(" ") + path + "\n"), std::string::npos) << path;
    // The target is relative to the link's own folder: from /usr/share/trevanix, ".." leads to
    // /usr/share and so to /usr/share/fonts/truetype/dejavu. The test that runs the unpacked tree
    // relies on this.
    EXPECT_NE(list.find(" ./usr/share/trevanix/setam.ttf -> "
                        "../fonts/truetype/dejavu/DejaVuSans.ttf\n"),
              std::string::npos)
        << "the font is fonts-dejavu-core's, not a copy";

    EXPECT_EQ(Field("Package"), "trevanix");
    EXPECT_EQ(Field("Version"), TREVANIX_VERSION);
    EXPECT_EQ(Field("Section"), "science");
    EXPECT_NE(Field("Maintainer"), "");
    EXPECT_NE(Field("Description").find("pulse-sensor board"), std::string::npos);
    const std::string depends = Field("Depends");
    for (const char* package : {"fonts-dejavu-core", "libsdl1.2debian", "libsdl-ttf2.0-0",
                                "libsdl-image1.2", "libc6", "libcairo2"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;

    // The process id keeps simultaneous runs out of each other's folder. dpkg-deb -x only unpacks
    // the files: it needs no root rights, runs no maintainer scripts and registers nothing as
    // installed.
    const std::string scratch = ::testing::TempDir() + "trevanix-deb-" + std::to_string(getpid());
    ASSERT_EQ(system(("dpkg-deb -x " + Deb() + " " + scratch).c_str()), 0);
    // grep -c prints 0 when no section name matches but then exits with 1, so the printed count is
    // compared, not the status.
    for (const char* binary :
         {"/usr/libexec/trevanix/trevanix", "/usr/bin/trevanix-sim", "/usr/bin/trevanix-hrv"})
        EXPECT_EQ(Shell("readelf -S " + scratch + binary + " | grep -c -e '.symtab' -e '.debug_'"),
                  "0\n")
            << binary << " is stripped";
    EXPECT_EQ(Trim(Shell("zcat " + scratch + "/usr/share/doc/trevanix/changelog.gz | head -n 1")),
              "trevanix (" TREVANIX_VERSION ") unstable; urgency=medium");
    // The closing quote is part of the search, so a page for 1.2.1 would not pass for version 1.2.
    for (const char* page : {"trevanix.1.gz", "trevanix-sim.1.gz", "trevanix-hrv.1.gz"})
        EXPECT_NE(Shell("zcat " + scratch + "/usr/share/man/man1/" + page + " | head -n 1")
                      .find("\"trevanix " TREVANIX_VERSION "\""),
                  std::string::npos)
            << page << " names the version";
    EXPECT_EQ(system(("rm -rf " + scratch).c_str()), 0);
}

// GNOME Software and KDE Discover list the program from its AppStream metadata.
TEST(Package, ItsSoftwareCentreMetadataIsValid) {
    const std::string scratch = ::testing::TempDir() + "trevanix-meta-" + std::to_string(getpid());
    ASSERT_EQ(system(("dpkg-deb -x " + Deb() + " " + scratch).c_str()), 0);
    int status = -1;
    const std::string said =
        Shell("appstreamcli validate --no-net --explain " + scratch +
                  "/usr/share/metainfo/org.trevanix.Trevanix.metainfo.xml 2>&1",
              &status);
    EXPECT_EQ(status, 0) << said;
    for (const char* level : {"E: ", "W: "}) EXPECT_EQ(said.find(level), std::string::npos) << said;
    EXPECT_NE(said.find("Validation was successful"), std::string::npos) << said;
    const std::string meta =
        Shell("cat " + scratch + "/usr/share/metainfo/org.trevanix.Trevanix.metainfo.xml");
    // The "<" ends the id, so it must be exactly the desktop file that the package lists under
    // applications.
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">org.trevanix.Trevanix.desktop<"),
              std::string::npos);
    EXPECT_NE(meta.find("<release version=\"" TREVANIX_VERSION "\""), std::string::npos);
    EXPECT_NE(Shell("cat " + scratch + "/usr/share/doc/trevanix/copyright").find("License: Expat"),
              std::string::npos);
    EXPECT_EQ(system(("rm -rf " + scratch).c_str()), 0);
}

TEST(Package, LintianFindsNoError) {
    int status = -1;
    // Only error tags make the exit status non-zero here; warnings are printed but leave it at 0.
    const std::string said = Shell("lintian --fail-on error " + Deb() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said.find("\nE: "), std::string::npos) << said;
}

// Unpacked into a folder of its own, as dpkg would install it beside its dependencies: the
// folder's /usr/share/fonts stands for the installed fonts-dejavu-core.
TEST(Package, UnpackedItRunsAndFindsTheSensor) {
    const std::string root = ::testing::TempDir() + "trevanix-root-" + std::to_string(getpid());
    ASSERT_EQ(system(("dpkg-deb -x " + Deb() + " " + root).c_str()), 0);
    // This must be in place before the monitor starts: the package's relative font link then leads
    // through it to the system's fonts. It also fails if the package ships a usr/share/fonts of
    // its own.
    ASSERT_EQ(symlink("/usr/share/fonts", (root + "/usr/share/fonts").c_str()), 0);

    // Started from the root folder, so nothing is found merely because of the working folder.
    Program version({root + "/usr/bin/trevanix", "--version"}, {}, "/");
    EXPECT_EQ(version.Wait(10), 0);
    EXPECT_EQ(version.Output(), "trevanix " + Field("Version") + "\n");

    // Declared before the programs, so it is destroyed after them and the display outlives its
    // window.
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    Program sim({root + "/usr/bin/trevanix-sim", "--seed", "3"}, {}, "/");
    ASSERT_TRUE(sim.WaitFor("\n", 5));
    // The simulator's first line is its device path; the wait for the newline makes sure the path
    // is complete before it is cut out.
    const std::string device = sim.Output().substr(0, sim.Output().find('\n'));
    Program mon({root + "/usr/bin/trevanix", "--record", root + "/session.csv"},
                {{"TREVANIX_PORTS", device}}, "/");
    ASSERT_TRUE(mon.WaitFor("TRVXV3 found at com1\n", 20)) << mon.Output();
    EXPECT_EQ(mon.Output().find("Error cargando Font"), std::string::npos);
    bool traced = false;
    for (double end = Now() + 10; Now() < end && !traced; usleep(100 * 1000))
        traced = Grab().PixelsOf(kBlue, 0, 0, 799, 449).size() > 100;
    EXPECT_TRUE(traced) << "the window opens and the trace runs";
    sleep(5);  // a few beats for the analysis
    // The monitor ends before the simulator, so its device doesn't vanish while it records, and
    // session.csv is no longer being written when the analysis reads it.
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(10), 0);
    sim.Signal(SIGTERM);
    sim.Wait(10);

    // The analysis draws with the font that the package links in.
    Program hrv(
        {root + "/usr/bin/trevanix-hrv", "--plot", root + "/hrv.png", root + "/session.csv"}, {},
        "/");
    EXPECT_EQ(hrv.Wait(30), 0) << hrv.Output();
    EXPECT_NE(hrv.Output().find("Mean RR interval"), std::string::npos) << hrv.Output();
    EXPECT_EQ(access((root + "/hrv.png").c_str(), R_OK), 0);
    EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}
