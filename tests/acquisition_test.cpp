/*
 * Feeds bytes to the monitor's line assembler and, through a pseudo-terminal, to its serial port,
 * then checks the program's globals, drawn pixels, publish count and recorded file. The assembler
 * tests call Ensamblar byte by byte; the others call MiTimer, where a poll reads the port,
 * assembles lines, draws their values and moves the sweep column xx. Time is mostly counted in
 * ticks rather than measured, so a test must wait until its bytes are readable before it makes the
 * tick that polls. The fixtures open the port before a test and close it afterwards, because port,
 * counters and assembler state are shared globals.
 */
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "monitor/main.h"
#include "port/port.h"
#include "recording/recorder.h"
#include "sensor.h"
#include "support.h"

namespace {

// Feeds bytes to the assembler; returns the lines it completed, each as VARI held it.
std::vector<std::string> Assemble(const std::string& bytes) {
    std::vector<std::string> lines;
    // VARI is read as a C string, so a line with a NUL in it comes back only up to the NUL. Bytes
    // after the last newline give no line and stay in the assembler.
    for (char b : bytes)
        if (Ensamblar(b)) lines.push_back(VARI);
    return lines;
}

}  // namespace

class Assembler : public MonitorTest {};

TEST_F(Assembler, CutsKeepsAndTerminatesAsWritten) {
    // 97 characters is the longest line that comes through whole. The 98th and later ones are
    // dropped up to the newline, and the next line starts afresh, as the 297-character case
    // followed by "12,3,4" shows.
    const std::string a97(97, 'a');
    // Edge cases: a newline with nothing before it gives "\n", not an empty line, while a NUL
    // before the newline counts as a byte and gives "". A carriage return is kept as part of the
    // line.
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"512,72,1\n", {"512,72,1"}},
        {a97 + "\n", {a97}},
        {a97 + "b\n", {a97}},
        {a97 + std::string(53, 'c') + "\n", {a97}},
        {"\n", {"\n"}},
        {"\n\n", {"\n", "\n"}},
        {"a\n", {"a"}},
        {"512,72,1\r\n", {"512,72,1\r"}},
        {std::string("51\0"
                     "2,72,1\n",
                     10),
         {"51"}},
        {std::string("\0\n", 2), {""}},
        {"512,7"
         "2,1\n"
         "7,8,9\n",
         {"512,72,1", "7,8,9"}},
        {a97 + std::string(200, 'x') + "\n12,3,4\n", {a97, "12,3,4"}},
    };
    for (const Case& c : cases) {
        ContadorI = 0;
        // A marker just past the last position the assembler may use; any write there would
        // replace the Z.
        Binput[99] = 'Z';
        EXPECT_EQ(Assemble(c.bytes), c.lines) << c.bytes.size() << " bytes";
        EXPECT_EQ(ContadorI, 0);
        EXPECT_EQ(Binput[99], 'Z') << "position 99 is never written";
        EXPECT_LE(strlen(VARI), 97u);
    }
}

TEST_F(Assembler, LongLineOverwritesPositionNinetyEight) {
    for (int i = 0; i < 120; ++i) Ensamblar(static_cast<char>('0' + i % 10));
    // The count stops at 98, so every further byte lands on the same position. Of 120 bytes the
    // last has index 119, which leaves '9' there.
    EXPECT_EQ(ContadorI, 98);
    EXPECT_EQ(Binput[98], '0' + 119 % 10);
}

// The tick, counted in calls, with a pseudo-terminal as the sensor on com1.
class Tick : public MonitorTest {
  protected:
    FakeSensor sensor;

    void SetUp() override {
        MonitorTest::SetUp();
        // The path and the port's name must both be in place before IniRs232 opens the port.
        setenv("TREVANIX_PORTS", sensor.path.c_str(), 1);
        MODEMDEVICE = "com1";
        ASSERT_EQ(IniRs232(), 0);
        HoldRs232();  // as start-up holds the loop's port
        portok = true;
    }
    void TearDown() override {
        // The port is closed while the pseudo-terminal still exists, since members are destroyed
        // only after TearDown.
        CloseRs232();
        unsetenv("TREVANIX_PORTS");
    }
    void Send(const std::string& bytes) {
        sensor.Send(bytes);
        // Without this wait the next poll could run before the bytes arrive, and the tick counts
        // in the tests would no longer hold.
        WaitReadable(hSerial);
    }
};

TEST_F(Tick, PollsEverySixthTickAndHoldsTheBeatForEight) {
    Send("512,72,1\n");
    std::string trace;  // per tick: '.' nothing, 'p' a sample plotted; then the indicator
    for (int tick = 1; tick <= 18; ++tick) {
        const int before = xx;
        MiTimer();
        trace += xx != before ? 'p' : '.';
        trace += At(556, 510) == kRed ? 'R' : At(556, 510) == kGreen ? 'G' : '-';
        // Sent after the poll of tick 6, so the poll of tick 12 reads it. It carries no beat and
        // therefore leaves the red hold of tick 6 to run out. Tick 18 polls too but finds nothing,
        // hence its '.'.
        if (tick == 6) Send("512,72,0\n");
    }
    // Beat read at tick 6: red through tick 13, green during tick 14; tick 12 reads no beat.
    EXPECT_EQ(trace, ".-.-.-.-.-pR.R.R.R.R.RpR.R.G.G.G.G.G");
}

TEST_F(Tick, IndicatorHoldChangesNothingWhenNotLit) {
    portok = false;
    for (int tick = 1; tick <= 8; ++tick) MiTimer();
    EXPECT_EQ(tiempo1, 7) << "reloaded at tick 8";
    EXPECT_EQ(flips, 0);
    EXPECT_EQ(PixelsNot(kStartUp, 0, 451, 799, 599), Points{});
}

TEST_F(Tick, RecordsInOnePollAreEachDrawnAndASplitRecordOnce) {
    Send("512,72,0\n400,70,0\n");
    for (int tick = 1; tick <= 6; ++tick) MiTimer();
    // Each drawn record moves the sweep by two columns, so two records give 4.
    EXPECT_EQ(xx, 4);
    EXPECT_EQ(flips, 1) << "a poll publishes once, after its last record";

    // Five characters without a newline. The "9,0" sent later completes them to "300,69,0", which
    // gives val1 69 and one more step of the sweep, from 4 to 6.
    Send("300,6");
    for (int tick = 7; tick <= 12; ++tick) MiTimer();
    EXPECT_EQ(xx, 4);
    EXPECT_EQ(ContadorI, 5) << "the unfinished line waits in the assembler";
    Send("9,0\n");
    for (int tick = 13; tick <= 18; ++tick) MiTimer();
    EXPECT_EQ(xx, 6);
    EXPECT_EQ(val1, 69);
    EXPECT_EQ(flips, 2) << "a poll without a whole record shows nothing new";
}

TEST_F(Tick, NoPortIsReadWhilePortokIsFalse) {
    portok = false;
    Send("512,72,1\n");
    for (int tick = 1; tick <= 30; ++tick) MiTimer();
    EXPECT_EQ(xx, 0);
    // The countdown starts at 5 and is reloaded only by a poll. With no poll it falls by one a
    // tick, here to -25.
    EXPECT_EQ(timePort, 5 - 30);
    // A zero timeout makes this a look at the port that neither waits nor takes the bytes.
    pollfd p = {hSerial, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << "the record is still waiting";
}

TEST_F(Tick, CountdownWithoutAPortNeverOverflows) {
    portok = false;
    // Two ticks reach INT_MIN; the remaining three must leave it there, as one more decrement
    // would be signed overflow.
    timePort = INT_MIN + 2;
    for (int tick = 0; tick < 5; ++tick) MiTimer();
    EXPECT_EQ(timePort, INT_MIN);
}

// A sensor that sends without pause: each poll ends after its time bound, and the records
// left waiting are read by the next polls, none lost and in order.
TEST_F(Tick, PollEndsInTimeAgainstAStreamAndLosesNothing) {
    const int records = 20000;
    std::thread writer([this] {
        for (int i = 0; i < records; ++i) {
            // The second value is the record's own number, so val1 tells how far the reading has
            // come. The last record is "199,19999,0".
            std::string r = std::to_string(i % 900) + "," + std::to_string(i) + ",0\n";
            // A write may take only part of a record, or fail while the terminal's buffer is full;
            // the rest is tried again so that no record is cut.
            for (size_t done = 0; done < r.size();) {
                ssize_t w = write(sensor.master, r.data() + done, r.size() - done);
                if (w > 0) done += static_cast<size_t>(w);
            }
        }
    });
    WaitReadable(hSerial);
    // Every record that analizar takes is also recorded, in the order taken.
    const std::string path = ::testing::TempDir() + "stream-" + std::to_string(getpid()) + ".csv";
    unlink(path.c_str());
    std::string why;
    ASSERT_TRUE(RecordOpen(path, why)) << why;
    int polls = 0;
    bool boundedWhileStreaming = false;
    val1 = -1;
    // The limit on polls ends the loop even if the last record never arrives.
    for (int tick = 1; polls < 2000 && val1 < records - 1; ++tick) {
        const auto t0 = std::chrono::steady_clock::now();
        MiTimer();
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        // The countdown stands at 5 only right after a poll has reloaded it, so the other five
        // ticks of each round are neither counted nor timed.
        if (timePort != 5) continue;
        ++polls;
        ASSERT_LT(ms, 1000) << "one poll must not take the stream's whole length";
        if (ms >= 40 && val1 < records - 1) boundedWhileStreaming = true;
    }
    writer.join();
    RecordClose();
    EXPECT_TRUE(boundedWhileStreaming) << "some poll ended at its bound with records left";
    std::istringstream lines(FileText(path));
    std::string line, values;
    // The file's first line is its heading, not a record.
    std::getline(lines, line);
    double seconds;
    int n = 0;
    for (; std::getline(lines, line); ++n) {
        ASSERT_TRUE(StampedRecord(line, seconds, values)) << line;
        ASSERT_EQ(values, std::to_string(n % 900) + "," + std::to_string(n) + ",0")
            << "records lost or out of order";
    }
    EXPECT_EQ(n, records);
    unlink(path.c_str());
    EXPECT_EQ(val1, records - 1);
}

// The sensor's device path as a link; unplugging closes the far end, plugging back in is a
// new pseudo-terminal behind the same link.
class Replug : public MonitorTest {
  protected:
    std::string link = ::testing::TempDir() + "trevanix-replug-" + std::to_string(getpid());
    std::unique_ptr<FakeSensor> board = std::make_unique<FakeSensor>();

    void SetUp() override {
        MonitorTest::SetUp();
        // A link left by an earlier run would make symlink fail.
        unlink(link.c_str());
        ASSERT_EQ(symlink(board->path.c_str(), link.c_str()), 0);
        setenv("TREVANIX_PORTS", link.c_str(), 1);
        MODEMDEVICE = "com1";
        ASSERT_EQ(IniRs232(), 0);
        HoldRs232();
        portok = true;
        Bdevice->Value(MODEMDEVICE);
    }
    void TearDown() override {
        CloseRs232();
        unsetenv("TREVANIX_PORTS");
        unlink(link.c_str());
    }
    // One poll: six ticks, as the loop makes them, with its pause.
    std::string Poll() {
        // The countdown reloads to 5, so six ticks in a row hold exactly one poll wherever they
        // start. The pauses add up to at least 90 ms.
        return Printed([] {
            for (int tick = 0; tick < 6; ++tick) {
                MiTimer();
                SDL_Delay(15);
            }
        });
    }
    // Gathers the points in the text's colour inside the box, to be compared with the points
    // Glyphs gives for the expected words.
    Points DeviceBoxText() { return PixelsOf({25, 25, 25}, 375, 555, 578, 577); }
    // A new pseudo-terminal behind the same path.
    void Plug() {
        board = std::make_unique<FakeSensor>();
        unlink(link.c_str());
        ASSERT_EQ(symlink(board->path.c_str(), link.c_str()), 0);
    }
};

TEST_F(Replug, ALostSensorIsReadAgainWhereTheSweepStopped) {
    board->Send("512,72,0\n400,70,0\n300,6");
    WaitReadable(hSerial);
    EXPECT_EQ(Poll(), "");
    EXPECT_EQ(xx, 4);

    close(board->master);
    // The closed descriptor's number may be given to the next file opened, so the old object must
    // not keep it.
    board->master = -1;
    EXPECT_EQ(Poll(), "Error leyendo Bytes 0 \n");
    EXPECT_EQ(Poll(), "Error leyendo Bytes 0 \n") << "one line a poll while the board is away";
    EXPECT_EQ(DeviceBoxText(), Glyphs("com1 lost", font, 376, 556));

    Plug();
    const double start = SDL_GetTicks();
    while (hSerial == NO_PORT && SDL_GetTicks() - start < 3000) Poll();
    EXPECT_LT(SDL_GetTicks() - start, 1500u);
    ASSERT_NE(hSerial, NO_PORT);
    EXPECT_EQ(DeviceBoxText(), Glyphs("com1 lost", font, 376, 556)) << "no tag yet";

    // Until the tag comes, the port might be any device: nothing it sends is drawn.
    board->Send("9,0\n200,50,0\n");
    WaitReadable(hSerial);
    EXPECT_EQ(Poll(), "");
    EXPECT_EQ(xx, 4);
    EXPECT_EQ(DeviceBoxText(), Glyphs("com1 lost", font, 376, 556));

    // "300,6" from before the loss is gone: "9,0" is a line of its own, too short to draw.
    board->Send("TRVXV3\n9,0\n200,50,0\n");
    WaitReadable(hSerial);
    EXPECT_EQ(Poll(), "");
    EXPECT_EQ(DeviceBoxText(), Glyphs("com1", font, 376, 556));
    EXPECT_EQ(val1, 50);
    // Only "200,50,0" is drawn, from 4 to 6. Had "300,6" survived the loss, "300,69,0" would have
    // been drawn as well and xx would be 8.
    EXPECT_EQ(xx, 6) << "the sweep goes on from its column";
}

TEST_F(Replug, ADeviceWithoutTheTagIsClosedAgainAndTriedOnceASecond) {
    close(board->master);
    board->master = -1;
    Poll();
    Plug();
    board->Repeat("512,72,1\n", 5);
    std::vector<std::pair<Uint32, bool>> changes;  // when hSerial came and went
    bool open = false;
    const Uint32 start = SDL_GetTicks();
    // Long enough for all three changes at their latest: opened by 1500 ms, closed 3300 ms later
    // and opened again 1300 ms after that, 6100 ms in all.
    while (SDL_GetTicks() - start < 6500) {
        Poll();
        // Only a change of state is noted, and only after a whole poll, so each time can be late
        // by about one poll; the 300 ms tolerances below leave room for that.
        if ((hSerial != NO_PORT) != open) changes.push_back({SDL_GetTicks() - start, open = !open});
    }
    board->Stop();
    ASSERT_GE(changes.size(), 3u);
    EXPECT_TRUE(changes[0].second);
    EXPECT_LT(changes[0].first, 1500u);
    EXPECT_FALSE(changes[1].second) << "closed after its trial";
    EXPECT_NEAR(changes[1].first - changes[0].first, 3000, 300);
    EXPECT_TRUE(changes[2].second) << "and opened again";
    EXPECT_NEAR(changes[2].first - changes[1].first, 1000, 300);
    EXPECT_EQ(xx, 0) << "nothing it sent was drawn";
    EXPECT_EQ(DeviceBoxText(), Glyphs("com1 lost", font, 376, 556));
}
