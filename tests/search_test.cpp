/*
 * Runs the sensor search over lists of fake pseudo-terminal ports and checks which name it settles
 * on, what it prints and how long it takes. Run sets TREVANIX_PORTS, calls SearchPort2 and keeps
 * its result and duration for the test. A match leaves the port closed with its name selected, so
 * start-up opens it again with IniRs232.
 */
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "monitor/main.h"
#include "port/port.h"
#include "sensor.h"
#include "support.h"

namespace {

std::string TestPorts(int from, int to) {
    // Both ends are included, so TestPorts(0, 10) gives eleven lines.
    std::string s;
    for (int i = from; i <= to; ++i) s += std::string("Test Port ") + myport[i] + "\n";
    return s;
}

}  // namespace

class Search : public MonitorTest {
  protected:
    // Neither an index nor the -1 of a failed search, so a value that was never set shows.
    int found = -2;
    double seconds = 0;

    void TearDown() override {
        CloseRs232();
        unsetenv("TREVANIX_PORTS");
    }
    std::string Run(const std::string& ports) {
        setenv("TREVANIX_PORTS", ports.c_str(), 1);
        const auto t0 = std::chrono::steady_clock::now();
        std::string out = Printed([this] { found = SearchPort2(); });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return out;
    }
};

TEST_F(Search, FindsTheSensorOnTheThirdName) {
    FakeSensor sensor;
    sensor.Repeat("512,72,0\nTRVXV3\n", 100);
    // The first name has no device and the second one does not exist; both are still announced
    // before the third matches, as index 2.
    EXPECT_EQ(Run(":/no/such/device:" + sensor.path), TestPorts(0, 2) + "TRVXV3 found at com3\n");
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(portok);
    EXPECT_EQ(hSerial, NO_PORT) << "closed again for start-up to open";
    EXPECT_STREQ(MODEMDEVICE, "com3");
    EXPECT_STREQ(Bdevice->label, "com3");
    EXPECT_STREQ(VARI, "TRVXV3");
    EXPECT_EQ(ContadorI, 0);
}

TEST_F(Search, OnlyTheFirstTwoCharactersOfALineDecide) {
    struct Case {
        const char* line;
        bool match;
    } cases[] = {
        {"TRother\n", true}, {"TR\n", true}, {"T\n", false}, {"\n", false}, {"tR\n", false},
    };
    for (const Case& c : cases) {
        // Starts each line from the fixture's initial state, as a separate test would.
        SetUp();
        FakeSensor sensor;
        sensor.Repeat(c.line, 100);
        Run(sensor.path);
        EXPECT_EQ(found, c.match ? 0 : -1) << c.line;
        EXPECT_EQ(portok, c.match) << c.line;
        CloseRs232();
    }
}

TEST_F(Search, NoPortsAtAllEndsAtOnce) {
    EXPECT_EQ(Run(""), TestPorts(0, 10) + "PULSE no found \n");
    EXPECT_EQ(found, -1);
    EXPECT_FALSE(portok);
    EXPECT_LT(seconds, 1.0);
    // The label stays at the last name tried, the eleventh.
    EXPECT_STREQ(Bdevice->label, "\\\\.\\COM11");
}

TEST_F(Search, TheTwelfthNameIsNeverTried) {
    FakeSensor sensor;
    sensor.Repeat("TRVXV3\n", 100);
    // Eleven colons make eleven empty entries and put the sensor twelfth.
    EXPECT_EQ(Run(std::string(11, ':') + sensor.path), TestPorts(0, 10) + "PULSE no found \n");
    EXPECT_EQ(found, -1);
}

TEST_F(Search, APortThatAnswersWronglyIsLeftOpenAndAPartialLineForgotten) {
    FakeSensor first, second;
    // If this piece were carried over to the next port, "TR" and "VXV3" would join into a tag and
    // the second port would be found.
    first.Send("TR");  // the start of a tag line that never ends
    second.Send("VXV3\n");
    // Counted first because the fake sensor holds its own slave end open.
    const int before = OpenDescriptors(first.path);
    Run(first.path + ":" + second.path);
    EXPECT_EQ(found, -1) << "the next port starts a line of its own";
    EXPECT_EQ(OpenDescriptors(first.path), before + 1) << "left open and unused";
}

TEST_F(Search, AStreamWithoutPauseDoesNotHoldTheSearch) {
    FakeSensor sensor;
    sensor.Repeat("512,72,0\n", 0);
    EXPECT_EQ(Run(sensor.path), TestPorts(0, 10) + "PULSE no found \n");
    EXPECT_EQ(found, -1);
    // 1 s to settle and 20 polls, each a 100 ms wait and at most 100 ms of reading.
    EXPECT_LT(seconds, 10.0);
    // The second to settle and twenty waits of 100 ms make about 3 s, and with full reading times
    // 5 s.
    EXPECT_GT(seconds, 2.5);
}

TEST_F(Search, WhatFollowsTheTagWaitsForTheLoop) {
    FakeSensor sensor;
    sensor.Send("TRVXV3\n512,72,1\n");
    Run(sensor.path);
    ASSERT_EQ(found, 0);
    // The unread bytes survive the closing and opening because the fake sensor keeps the slave end
    // open throughout.
    ASSERT_EQ(IniRs232(), 0);  // as start-up opens it again
    std::string rest;
    for (char b[2] = {}; rest.size() < 9 && ReadSerie(hSerial, b, 1) == 1;) rest += b[0];
    EXPECT_EQ(rest, "512,72,1\n");
}
