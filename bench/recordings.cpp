// Long recordings: a 24-hour one (8.64 million records) against a one-minute one.
//   - trevanix-hrv reads the recording in one pass that keeps only the beats: its time against
//     wc -l on the same file, and its peak resident memory;
//   - trevanix-hrv --edf reads it twice, the second time to write it as EDF+: its time against
//     the analysis alone, and its memory; then the analysis of that EDF+;
//   - trevanix --replay checks the recording in one pass and reads it again as it plays: its
//     peak resident memory while it plays.
//
//   recordings [hours [folder]]   (24 by default; the files are kept in folder when given)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pulse.h"

namespace {

const std::string kBuild = TREVANIX_BUILD_DIR;

// A recording as the monitor writes one: a record every 10 ms of the board's clock, stamped
// with the time of the poll that drew it.
void WriteRecording(const std::string& path, double seconds) {
    FILE* f = fopen(path.c_str(), "w");
    PulseOptions o;
    o.seed = 4;
    o.rhythm = {true, 0.25, 20, 0.1, 15, 5};
    o.clockPpm = 2000;
    Pulse pulse(o);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> late(0, 0.004);
    fputs("time_s,sample,rate,beat\n", f);
    for (double t; (t = pulse.time()) < seconds;) {
        const PulseSample p = pulse.NextSample();
        const double stamp = std::ceil(t / 0.09) * 0.09 + late(rng);
        fprintf(f, "%.3f,%d,%d,%d\n", stamp, p.value, p.rate, p.beat ? 1 : 0);
    }
    fclose(f);
}

struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs argv with env added, its output thrown away; after killAfter seconds (when > 0) it
// is sent SIGTERM.
Run Measure(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            double killAfter = 0) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (chdir(kBuild.c_str()) != 0) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    if (killAfter > 0) {
        usleep(static_cast<useconds_t>(killAfter * 1e6));
        kill(pid, SIGTERM);
    }
    int status = 0;
    rusage usage = {};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

Run Best(const std::vector<std::string>& argv, int times) {
    Run best;
    for (int i = 0; i < times; ++i) {
        const Run r = Measure(argv, {});
        if (i == 0 || r.seconds < best.seconds) best = r;
    }
    return best;
}

}  // namespace

int main(int argc, char* argv[]) {
    const double hours = argc > 1 ? atof(argv[1]) : 24;
    const bool keep = argc > 2;
    const std::string dir = keep ? argv[2] : "/tmp/trevanix-recordings-" + std::to_string(getpid());
    const std::string day = dir + "/day.csv", minute = dir + "/minute.csv";
    if (system(("mkdir -p " + dir).c_str()) != 0) return 1;
    printf("Writing a %.0f-hour recording and a one-minute one...\n", hours);
    fflush(stdout);
    WriteRecording(day, hours * 3600);
    WriteRecording(minute, 60);
    const Run wc = Best({"/usr/bin/wc", "-l", day}, 3);
    printf("wc -l on the %.0f-hour file: %.3f s\n", hours, wc.seconds);

    const Run hrvDay = Best({kBuild + "/trevanix-hrv", "--json", day}, 3);
    const Run hrvMinute = Best({kBuild + "/trevanix-hrv", "--json", minute}, 3);
    printf("trevanix-hrv, %.0f hours: %.3f s (%.1f x wc -l), peak resident %ld KiB, status %d\n",
           hours, hrvDay.seconds, hrvDay.seconds / wc.seconds, hrvDay.peakKiB, hrvDay.status);
    printf("trevanix-hrv, one minute: %.3f s, peak resident %ld KiB (difference %ld KiB)\n",
           hrvMinute.seconds, hrvMinute.peakKiB, hrvDay.peakKiB - hrvMinute.peakKiB);

    // The same with the session written as EDF+, and that EDF+ read back.
    const std::string edf = dir + "/day.edf", small = dir + "/minute.edf";
    const Run edfDay = Best({kBuild + "/trevanix-hrv", "--json", "--edf", edf, day}, 3);
    const Run edfMinute = Best({kBuild + "/trevanix-hrv", "--json", "--edf", small, minute}, 3);
    printf(
        "trevanix-hrv --edf, %.0f hours: %.3f s (%.2f x the analysis), peak resident %ld KiB "
        "(%ld KiB more than a minute's), status %d\n",
        hours, edfDay.seconds, edfDay.seconds / hrvDay.seconds, edfDay.peakKiB,
        edfDay.peakKiB - edfMinute.peakKiB, edfDay.status);
    const Run backDay = Best({kBuild + "/trevanix-hrv", "--json", edf}, 3);
    printf("trevanix-hrv on that EDF+: %.3f s, peak resident %ld KiB, status %d\n", backDay.seconds,
           backDay.peakKiB, backDay.status);

    // The replay checks the file, opens the window and plays as fast as it can for a while.
    const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy"};
    const Run replayDay =
        Measure({kBuild + "/trevanix", "--replay", day, "--speed", "1000"}, env, 10);
    const Run replayMinute =
        Measure({kBuild + "/trevanix", "--replay", minute, "--speed", "1000"}, env, 10);
    printf("trevanix --replay, %.0f hours: peak resident %ld KiB, status %d\n", hours,
           replayDay.peakKiB, replayDay.status);
    printf("trevanix --replay, one minute: peak resident %ld KiB (difference %ld KiB)\n",
           replayMinute.peakKiB, replayDay.peakKiB - replayMinute.peakKiB);
    return keep || system(("rm -rf " + dir).c_str()) == 0 ? 0 : 1;
}
