// The whole chain without hardware: the real firmware on the simulated board, feeding the
// real monitor under Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "replay.h"
#include "support.h"

namespace {

// The records of a recording, one "sample,rate,beat" line each.
std::string RecordedLines(const std::string& csv) {
    std::istringstream in(csv);
    std::string line, out;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) out += line.substr(line.find(',') + 1) + "\n";
    return out;
}

// A line as the monitor takes it: its first three comma-separated fields as integers, or
// nothing for a line with fewer. The start-up closes the port found and opens it again, and a
// record the board sent in between has lost its end, as on a real line.
std::string AsParsed(const std::string& line) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    std::string out;
    int fields = 0;
    for (char* f = strtok(text.data(), ","); f != nullptr && fields < 3; f = strtok(nullptr, ",")) {
        out += (fields++ ? "," : "") + std::to_string(atoi(f));
    }
    return fields == 3 ? out + "\n" : "";
}

}  // namespace

TEST(BoardMonitor, TheMonitorFindsTheBoardAndDrawsEveryRecord) {
    Xvfb x;
    ASSERT_FALSE(x.display.empty());
    const std::string stem = ::testing::TempDir() + "trevanix-board-" + std::to_string(getpid());
    const std::string log = stem + ".log", csv = stem + ".csv";
    unlink(csv.c_str());
    Program board({BuildPath("trevanix-board"), "--seed", "4", "--log", log}, {}, "/");
    ASSERT_TRUE(board.WaitFor("\n", 10)) << board.Output();
    const std::string device = board.Output().substr(0, board.Output().find('\n'));
    Program mon({BuildPath("trevanix"), "--record", csv}, MonitorEnv(device), BuildPath(""));
    ASSERT_TRUE(mon.WaitFor("TRVXV3 found at com1\n", 20)) << mon.Output();
    sleep(4);
    board.Signal(SIGSTOP);
    const Frame f = GrabWhenStill(500, 20000);
    Xdo("key Escape");
    EXPECT_EQ(mon.Wait(10), 0);
    board.Signal(SIGCONT);
    board.Signal(SIGTERM);
    EXPECT_EQ(board.Wait(10), 0);

    // The search read up to the first tag; everything after it is the loop's.
    std::string sent = FileText(log);
    sent.erase(0, sent.find("TRVXV3\n") + 7);
    std::string records;
    std::istringstream lines(sent.substr(0, sent.rfind('\n') + 1));  // a line cut short is none
    for (std::string l; std::getline(lines, l);)
        if (l != "TRVXV3") records += AsParsed(l);
    EXPECT_GT(records.size(), 300u * 8);
    EXPECT_EQ(RecordedLines(FileText(csv)), records) << "every record the board sent is drawn";
    ASSERT_TRUE(Replay(sent));
    EXPECT_EQ(PlotDifferences(f), Points{});
    EXPECT_GT(f.PixelsOf(kBlue, 0, 0, 799, 449).size(), 300u);
    unlink(log.c_str());
    unlink(csv.c_str());
}
