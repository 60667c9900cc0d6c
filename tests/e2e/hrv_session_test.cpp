// Known beat series through the real serial path: the simulator sends them, the monitor
// records them with --record, and trevanix-hrv's figures are held against the true series.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "hrv_truth.h"

namespace {

const std::string kBuild = TREVANIX_BUILD_DIR;

double Field(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? NAN : strtod(json.c_str() + at + key.size() + 4, nullptr);
}

// A session: the simulator with args, recorded by the monitor for seconds.
class Session {
  public:
    Session(const std::string& name, std::vector<std::string> args)
        : dir_(::testing::TempDir() + "hrv-session-" + std::to_string(getpid()) + "-" + name),
          recording(dir_ + "/session.csv"),
          truth(dir_ + "/truth.txt") {
        EXPECT_EQ(system(("rm -rf " + dir_ + " && mkdir -p " + dir_).c_str()), 0);
        args.insert(args.begin(), kBuild + "/trevanix-sim");
        args.insert(args.end(), {"--intervals", truth});
        sim_ = std::make_unique<Program>(args, std::map<std::string, std::string>{}, dir_);
        EXPECT_TRUE(sim_->WaitFor("\n", 5));
        const std::string device = sim_->Output().substr(0, sim_->Output().find('\n'));
        monitor_ = std::make_unique<Program>(
            std::vector<std::string>{kBuild + "/trevanix", "--record", recording},
            std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "dummy"},
                                               {"TREVANIX_PORTS", device}},
            kBuild);
        EXPECT_TRUE(monitor_->WaitFor("TRVXV3 found at com1\n", 20)) << monitor_->Output();
    }
    ~Session() { EXPECT_EQ(system(("rm -rf " + dir_).c_str()), 0); }

    // Ends the recording and the simulator; the true intervals.
    std::vector<double> Stop() {
        monitor_->Signal(SIGTERM);
        EXPECT_EQ(monitor_->Wait(10), 0);
        sim_->Signal(SIGTERM);
        sim_->Wait(10);
        std::ifstream in(truth);
        std::vector<double> rr;
        for (double v; in >> v;) rr.push_back(v);
        return rr;
    }

    std::string Analysis() {
        Program hrv({kBuild + "/trevanix-hrv", "--json", recording}, {}, dir_);
        EXPECT_EQ(hrv.Wait(60), 0) << hrv.Output();
        return hrv.Output();
    }

  private:
    std::string dir_;

  public:
    const std::string recording, truth;

  private:
    std::unique_ptr<Program> sim_, monitor_;
};

}  // namespace

// Both sessions run side by side: five minutes at rest with the board's clock 0.4 % slow, and
// three minutes with a missed beat, a knock and a 3 s gap.
TEST(HrvSession, KnownSeriesThroughTheSerialPathMatchTheirTruth) {
    const std::vector<std::string> rest = {"--seed",   "21",      "--bpm",  "75",
                                           "--breath", "0.25,15", "--slow", "0.1,10",
                                           "--jitter", "3",       "--ppm",  "4000"};
    Session calm("rest", rest);
    std::vector<std::string> broken = rest;
    broken.insert(broken.end(), {"--miss", "60", "--knock", "100.3", "--gap", "140,3"});
    Session faults("faults", broken);

    sleep(180);
    const std::vector<double> faultsTruth = faults.Stop();
    sleep(120);
    const std::vector<double> calmTruth = calm.Stop();

    const std::string a = calm.Analysis();
    const Truth t(calmTruth);
    EXPECT_EQ(Field(a, "artefacts"), 0) << a;
    EXPECT_NE(a.find("\"warnings\": []"), std::string::npos) << a;
    EXPECT_NEAR(Field(a, "mean_rr_ms"), t.mean, 1.0) << a;
    ExpectWithin(Field(a, "sdnn_ms"), t.sdnn, 0.05, "SDNN");
    ExpectWithin(Field(a, "rmssd_ms"), t.rmssd, 0.05, "RMSSD");
    ExpectWithin(Field(a, "sd1_ms"), t.sd1, 0.05, "SD1");
    ExpectWithin(Field(a, "sd2_ms"), t.sd2, 0.05, "SD2");
    // Sinusoids of depth A carry A² / 2; the jitter spreads evenly up to the mean rate's
    // Nyquist frequency.
    const double nyquist = 1000 / (2 * t.mean);
    const double lf = 10.0 * 10 / 2 + 9 * 0.11 / nyquist, hf = 15.0 * 15 / 2 + 9 * 0.25 / nyquist;
    ExpectWithin(Field(a, "lf_hf"), lf / hf, 0.25, "LF/HF");
    EXPECT_GE(Field(a, "duration_s"), 290) << a;

    const std::string b = faults.Analysis();
    const Truth f(faultsTruth);
    // The knock is no pulse, and the beat it fell beside is timed by the rest of its samples:
    // only the missed beat's interval is left out. The gap is a step.
    EXPECT_EQ(Field(b, "artefacts"), 1) << b;
    EXPECT_EQ(Field(b, "lost"), 1) << b;
    EXPECT_NE(b.find("\"warnings\": [\"time-jump\"]"), std::string::npos) << b;
    EXPECT_NEAR(Field(b, "mean_rr_ms"), f.mean, 1.0) << b;
    ExpectWithin(Field(b, "sdnn_ms"), f.sdnn, 0.08, "SDNN");
    ExpectWithin(Field(b, "rmssd_ms"), f.rmssd, 0.08, "RMSSD");
    ExpectWithin(Field(b, "sd1_ms"), f.sd1, 0.08, "SD1");
    ExpectWithin(Field(b, "sd2_ms"), f.sd2, 0.08, "SD2");
}
