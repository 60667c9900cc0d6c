#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "desktop.h"

// Installed into a temporary prefix, the launcher finds the font from any folder.
TEST(Install, LauncherStartsTheProgramFromItsDataFolder) {
    const std::string prefix = ::testing::TempDir() + "trevanix-prefix-" + std::to_string(getpid());
    const std::string install =
        "cmake --install " TREVANIX_BUILD_DIR " --prefix " + prefix + " > /dev/null";
    ASSERT_EQ(system(install.c_str()), 0);
    for (const char* f : {"/bin/trevanix", "/bin/trevanix-sim", "/share/trevanix/setam.ttf",
                          "/share/applications/org.trevanix.Trevanix.desktop",
                          "/share/metainfo/org.trevanix.Trevanix.metainfo.xml"})
        EXPECT_EQ(access((prefix + f).c_str(), F_OK), 0) << f;

    Program p({prefix + "/bin/trevanix"}, {{"SDL_VIDEODRIVER", "dummy"}, {"TREVANIX_PORTS", ""}},
              "/");
    ASSERT_TRUE(p.WaitFor("No TRVXV3\n", 10)) << p.Output();
    EXPECT_EQ(p.Output().find("Error cargando Font"), std::string::npos);
    p.Signal(SIGTERM);  // SDL turns it into a quit request
    EXPECT_EQ(p.Wait(10), 0);

    // A relative file name means the folder it was started from, not the data folder.
    Program rec({prefix + "/bin/trevanix", "--record", "session.csv"},
                {{"SDL_VIDEODRIVER", "dummy"}, {"TREVANIX_PORTS", ""}}, prefix);
    ASSERT_TRUE(rec.WaitFor("No TRVXV3\n", 10)) << rec.Output();
    rec.Signal(SIGTERM);
    EXPECT_EQ(rec.Wait(10), 0);
    EXPECT_EQ(access((prefix + "/session.csv").c_str(), F_OK), 0);
    EXPECT_NE(access((prefix + "/share/trevanix/session.csv").c_str(), F_OK), 0);
    for (const char* page : {"/share/man/man1/trevanix.1.gz", "/share/man/man1/trevanix-sim.1.gz",
                             "/share/man/man1/trevanix-hrv.1.gz"})
        EXPECT_EQ(access((prefix + page).c_str(), F_OK), 0) << page;
    EXPECT_EQ(system(("rm -rf " + prefix).c_str()), 0);
}
