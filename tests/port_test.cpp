/*
 * Runs the serial port code against pseudo-terminals: a test writes at the master end as a sensor
 * would, and the port code opens the slave by its path. The fixture names that path in
 * TREVANIX_PORTS and selects the first port name, so IniRs232 opens it and leaves the descriptor
 * in the global hSerial, on which the reads, writes and CloseRs232 then work. Because that state
 * belongs to the process, the fixture sets it up before a test and closes the port after it. Text
 * on standard output and standard error is captured and compared exactly, and tests that need a
 * second program fork one and keep step with it through pipes.
 */
#include "port/port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "port/port_posix.h"
#include "sensor.h"
#include "support.h"

namespace {

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Bytes waiting at fd within ms milliseconds.
std::string Drain(int fd, int ms) {
    // The wait starts anew after each chunk, so the result is complete once fd has been quiet for
    // ms milliseconds, or at once on end of file, an error or a hang-up with nothing left to read.
    std::string got;
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
        char b[256];
        ssize_t n = read(fd, b, sizeof b);
        if (n <= 0) break;
        got.append(b, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace

// A pseudo-terminal as the port "com1": the test holds its far end.
class Port : public ::testing::Test {
  protected:
    // A test that hangs up the line closes master and sets it back to -1, so that TearDown does
    // not close a descriptor number that may since belong to something else.
    int master = -1;
    int slave = -1;
    std::string path;

    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        // ttyname returns a buffer that its next call may overwrite, so the name is copied.
        path = ttyname(slave);
        // A single entry gives only the first port name a device; the other names map to nothing.
        setenv("TREVANIX_PORTS", path.c_str(), 1);
        MODEMDEVICE = PortNames[0];
        MiBAUDIOS = 115200;
    }
    void TearDown() override {
        // Also runs after tests that have closed the port themselves; a second CloseRs232 just
        // returns 0.
        CloseRs232();
        if (master >= 0) close(master);
        close(slave);
        unsetenv("TREVANIX_PORTS");
    }
};

TEST_F(Port, OpensAsARawLineAndKeepsFlowControl) {
    // Each pass gives the line a different flow control setting, which must come through the open
    // unchanged while everything else is made raw.
    for (tcflag_t flow : {tcflag_t{0}, tcflag_t{IXON | IXOFF}, tcflag_t{IXANY}}) {
        struct termios before;
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        // ICRNL and INLCR would turn carriage returns and newlines into each other; they are
        // switched on here so that the check below proves the open clears them.
        before.c_iflag = (before.c_iflag & ~(IXON | IXOFF | IXANY)) | flow | ICRNL | INLCR;
        before.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
        before.c_oflag |= OPOST;
        before.c_cflag |= PARENB | CSTOPB;
        // Terminal settings belong to the device and not to a descriptor, so what is set through
        // slave is what IniRs232 finds when it opens the path.
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);

        // EXPECT is used inside the lambda because a failed ASSERT would only leave the lambda and
        // let the test go on.
        ASSERT_EQ(Printed([] { EXPECT_EQ(IniRs232(), 0); }), "");
        ASSERT_NE(hSerial, NO_PORT);
        struct termios t;
        ASSERT_EQ(tcgetattr(hSerial, &t), 0);
        EXPECT_EQ(cfgetispeed(&t), speed_t{B115200});
        EXPECT_EQ(cfgetospeed(&t), speed_t{B115200});
        // CSIZE covers several bits, so the masked value is compared with CS8 as a whole; with the
        // next check this means eight data bits, no parity and one stop bit.
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
        // CLOCAL makes the line ignore modem control signals and CREAD enables the receiver; both
        // must be set.
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
        EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), flow);
        // Compared as one vector, so a failure prints all five timeouts together.
        EXPECT_EQ((std::vector<unsigned>{
                      time_out.ReadIntervalTimeout, time_out.ReadTotalTimeoutMultiplier,
                      time_out.ReadTotalTimeoutConstant, time_out.WriteTotalTimeoutMultiplier,
                      time_out.WriteTotalTimeoutConstant}),
                  (std::vector<unsigned>{10, 1, 2, 2, 50}));
        CloseRs232();
    }
}

TEST_F(Port, BaudRateComesFromMiBaudios) {
    MiBAUDIOS = 9600;
    ASSERT_EQ(IniRs232(), 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(hSerial, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t{B9600});
    CloseRs232();

    // No termios speed constant exists for 12345, so the open fails after the device itself has
    // been opened, and that descriptor must not be left behind.
    MiBAUDIOS = 12345;
    EXPECT_EQ(Printed([] { EXPECT_EQ(IniRs232(), -1); }), "Error get Status2!!\n");
    EXPECT_EQ(hSerial, NO_PORT);
    EXPECT_EQ(OpenDescriptors(path), 1) << "only the test's own end: the port was closed again";
}

TEST_F(Port, ReadsBytesUnchangedAndEchoesNothing) {
    ASSERT_EQ(IniRs232(), 0);
    char b[8] = {};
    auto t0 = std::chrono::steady_clock::now();
    // ReadSerie answers -2 when nothing has arrived, which callers can tell from -1 for a failure
    // and 1 for data.
    EXPECT_EQ(ReadSerie(hSerial, b, 1), -2);
    EXPECT_LT(MsSince(t0), 500) << "a silent port answers promptly";

    // These are bytes that a terminal in its usual mode would translate or act on: carriage
    // return, newline, the interrupt character and a zero byte. The length is given because the
    // zero would end a C string.
    ASSERT_EQ(write(master, "\r\n\x03\x00z", 5), 5);
    WaitReadable(hSerial);
    std::string got;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(ReadSerie(hSerial, b, 1), 1);
        got += b[0];
    }
    EXPECT_EQ(got, std::string("\r\n\x03\x00z", 5));
    EXPECT_EQ(ReadSerie(hSerial, b, 1), -2);
    // With echo left on, the terminal would send the five bytes back to master, where Drain would
    // find them.
    EXPECT_EQ(Drain(master, 50), "") << "nothing comes back to the sensor";
}

TEST_F(Port, ReadOfSeveralBytesReturnsWithWhatArrived) {
    ASSERT_EQ(IniRs232(), 0);
    ASSERT_EQ(write(master, "abc", 3), 3);
    WaitReadable(hSerial);
    char b[8] = {};
    // The result is 1 for success and not the number of bytes: three arrive here and two further
    // down, and both reads return 1.
    EXPECT_EQ(ReadSerie(hSerial, b, 3), 1);
    EXPECT_STREQ(b, "abc");
    ASSERT_EQ(write(master, "de", 2), 2);
    WaitReadable(hSerial);
    // Without clearing, the third byte of the first read would stay behind the two new ones and
    // the buffer would read "dec".
    memset(b, 0, sizeof b);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadSerie(hSerial, b, 6), 1);
    EXPECT_STREQ(b, "de");
    EXPECT_LT(MsSince(t0), 500);
}

TEST_F(Port, HeldPortReadsTheSameBytesInOrder) {
    ASSERT_EQ(IniRs232(), 0);
    // From here on the port is held; byte-by-byte reads must give the same results as on a port
    // that is merely open.
    HoldRs232();
    std::string sent;
    // The numbers 0 to 299 with their commas make 20 + 270 + 800 = 1090 bytes, and counting up
    // makes a lost, doubled or swapped piece visible.
    for (int i = 0; i < 300; ++i) sent += std::to_string(i) + ",";
    ASSERT_EQ(write(master, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    WaitReadable(hSerial);
    std::string got;
    char b[4] = {};
    // The bytes may be handed over in several pieces, so one empty read is not taken as the end;
    // the loop gives up after three reads without data in all.
    for (int n = 0; n < 3 && got.size() < sent.size();) {
        if (ReadSerie(hSerial, b, 1) == 1)
            got += b[0];
        else
            ++n;
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(ReadSerie(hSerial, b, 1), -2);
    close(master);
    master = -1;
    // The silent port above gave -2; once the far end is closed the same call must give -1 and its
    // message.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(ReadSerie(hSerial, b, 1), -1); }),
              "Error leyendo Bytes 0 \n");
}

TEST_F(Port, SecondOpenerIsRefusedWhileThePortIsHeld) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t child = fork();
    // The child becomes the holder, reports whether its open worked, and then blocks on the second
    // pipe so that the port stays held while the parent tries.
    if (child == 0) {
        char r = IniRs232() == 0 ? 'y' : 'n';
        (void)!write(ready[1], &r, 1);
        (void)!read(done[0], &r, 1);
        // _exit ends the child without running the test framework's or the parent's exit work a
        // second time.
        _exit(0);
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');
    EXPECT_EQ(Printed([] { EXPECT_EQ(IniRs232(), -1); }), "");
    EXPECT_EQ(hSerial, NO_PORT);
    // This byte lets the child end, which closes its descriptor; waitpid then makes sure that it
    // has gone before the port is tried again.
    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(IniRs232(), 0) << "free again once the holder has gone";
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(Port, CloseReleasesThePortAndIsSafeTwice) {
    ASSERT_EQ(IniRs232(), 0);
    EXPECT_EQ(CloseRs232(), 0);
    EXPECT_EQ(hSerial, NO_PORT);
    EXPECT_EQ(CloseRs232(), 0);
    // Opening from another process shows that the parent kept no claim on the device; the exit
    // status is 0 only if that open worked.
    pid_t child = fork();
    if (child == 0) _exit(IniRs232() == 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Port, OpenFailuresReportAsWritten) {
    setenv("TREVANIX_PORTS", "/no/such/device", 1);
    EXPECT_EQ(Printed([] { EXPECT_EQ(IniRs232(), -1); }), "");
    EXPECT_EQ(hSerial, NO_PORT);

    // /dev/null can be opened but is not a terminal, so this reaches the failure that comes after
    // the open, when the line settings are read.
    setenv("TREVANIX_PORTS", "/dev/null", 1);
    // The test process may already have /dev/null open, so the count is compared with the one
    // before and not with zero.
    const int nulls = OpenDescriptors("/dev/null");
    EXPECT_EQ(Printed([] { EXPECT_EQ(IniRs232(), -1); }), "Error get Status!!\n");
    EXPECT_EQ(hSerial, NO_PORT);
    EXPECT_EQ(OpenDescriptors("/dev/null"), nulls) << "its descriptor was closed";

    MODEMDEVICE = PortNames[1];  // no entry for com2
    EXPECT_EQ(Printed([] { EXPECT_EQ(IniRs232(), -1); }), "");
}

TEST_F(Port, ReadErrorsAreReportedAndAHangUpIsNotSilence) {
    char b[4];
    hSerial = NO_PORT;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(ReadSerie(hSerial, b, 1), -1); }),
              "Error leyendo Bytes 0 \n");

    ASSERT_EQ(IniRs232(), 0);
    close(master);
    master = -1;
    // Repeated because a hang-up lasts: each read must report it again, quickly, and never fall
    // back to the -2 of a silent line.
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(Printed([&] { EXPECT_EQ(ReadSerie(hSerial, b, 1), -1); }),
                  "Error leyendo Bytes 0 \n");
        EXPECT_LT(MsSince(t0), 500);
    }
}

TEST_F(Port, WritesReportFailureAsFailure) {
    ASSERT_EQ(IniRs232(), 0);
    // As with ReadSerie, success is 1 and not the five bytes written.
    EXPECT_EQ(WriteSerie(hSerial, "hello", 5), 1);
    // An empty text adds nothing to the line, so the far end receives "hello" followed directly by
    // "!".
    PrintSerial("");
    PrintSerial("!");
    EXPECT_EQ(Drain(master, 50), "hello!");
    CloseRs232();
    EXPECT_EQ(Printed([] { EXPECT_EQ(WriteSerie(hSerial, "x", 1), -1); }),
              "Error mandado Bytes 0   \n");
}

TEST(PortNames, EnvironmentListsDevicesInTableOrder) {
    // The place in the list decides the name: the empty second entry leaves com2 without a device,
    // and the seven colons after /dev/c enclose six empty entries, 4 to 9, so /dev/ten is the
    // tenth. Names must match exactly, so COM1 finds nothing where com1 does.
    const char* list = "/dev/a::/dev/c:::::::/dev/ten:/dev/eleven:/dev/twelve";
    struct Case {
        const char* name;
        const char* ports;
        std::string device;
    } cases[] = {
        {"com1", list, "/dev/a"},
        {"com2", list, ""},
        {"com3", list, "/dev/c"},
        {"com9", list, ""},
        {"\\\\.\\COM10", list, "/dev/ten"},
        {"\\\\.\\COM11", list, "/dev/eleven"},
        {"\\\\.\\COM12", list, "/dev/twelve"},
        {"com1", "", ""},
        {"com2", "/dev/a", ""},
        {"COM1", list, ""},
        {nullptr, list, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortDevice(c.name, c.ports, "/nonexistent"), c.device)
            << (c.name ? c.name : "null") << " in " << c.ports;
}

TEST(PortNames, UnsetTakesSerialDevicesByFamilyAndNumber) {
    // mkdtemp replaces the six X characters in place, so it is given the string's own buffer.
    std::string dir = ::testing::TempDir() + "trevanix-dev-XXXXXX";
    ASSERT_NE(mkdtemp(&dir[0]), nullptr);
    // Listed out of order and mixed with names to be left out: a family without a number, letters
    // in place of or after the number, and terminals that are not serial ports.
    const char* nodes[] = {"ttyS10",  "ttyS2", "ttyUSB1", "ttyUSB0", "ttyACM3", "rfcomm0",
                           "ttyAMA0", "ttyS",  "ttySx",   "console", "tty0",    "ttyUSB1a"};
    for (const char* n : nodes) close(open((dir + "/" + n).c_str(), O_CREAT | O_WRONLY, 0600));
    // Families come in a fixed order and devices by number within each, so ttyS2 is before ttyS10,
    // which sorting as text would reverse.
    const std::vector<std::string> want = {"ttyACM3", "ttyUSB0", "ttyUSB1", "ttyAMA0",
                                           "rfcomm0", "ttyS2",   "ttyS10"};
    std::vector<std::string> got;
    for (const std::string& p : SerialDevices(dir.c_str())) got.push_back(p.substr(dir.size() + 1));
    EXPECT_EQ(got, want);
    // With a null list the names take the devices found, in that order: the first name gets
    // ttyACM3, the seventh ttyS10, and the later ones nothing.
    for (int i = 0; i < PORT_NAMES; ++i)
        EXPECT_EQ(PortDevice(PortNames[i], nullptr, dir.c_str()),
                  i < 7 ? dir + "/" + want[static_cast<size_t>(i)] : "");
    for (const char* n : nodes) unlink((dir + "/" + n).c_str());
    rmdir(dir.c_str());
}

// The device path as a link, as /dev/serial/by-id/ gives one: a re-plugged board is a new
// pseudo-terminal behind the same path.
TEST_F(Port, AHeldPortWhoseDeviceGoesIsClosedAndOpenedAgainByItsPath) {
    // The process number keeps test runs at the same time apart; a leftover link of that name is
    // removed first because symlink fails on an existing path.
    const std::string link = ::testing::TempDir() + "trevanix-port-" + std::to_string(getpid());
    unlink(link.c_str());
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    setenv("TREVANIX_PORTS", link.c_str(), 1);
    ASSERT_EQ(IniRs232(), 0);
    HoldRs232();
    // The held port goes through PORT_LIVE, PORT_LOST and PORT_CHECKING and back to PORT_LIVE; the
    // test follows it round once.
    EXPECT_EQ(HeldPort(), PORT_LIVE);

    char b[4];
    // Kept because the failing read sets hSerial to NO_PORT, and the old number is needed to show
    // that it was closed.
    const int fd = hSerial;
    close(master);
    master = -1;
    EXPECT_EQ(Printed([&] { EXPECT_EQ(ReadSerie(hSerial, b, 1), -1); }),
              "Error leyendo Bytes 0 \n");
    EXPECT_EQ(hSerial, NO_PORT);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the dead descriptor is closed";
    EXPECT_EQ(HeldPort(), PORT_LOST);
    EXPECT_EQ(Printed([&] { EXPECT_EQ(ReadSerie(hSerial, b, 1), -1); }), "Error leyendo Bytes 0 \n")
        << "every read while lost says so";

    int master2 = -1, slave2 = -1;
    ASSERT_EQ(openpty(&master2, &slave2, nullptr, nullptr, nullptr), 0);
    const std::string path2 = ttyname(slave2);
    unlink(link.c_str());
    ASSERT_EQ(symlink(path2.c_str(), link.c_str()), 0);
    const auto t0 = std::chrono::steady_clock::now();
    int tries = 0;
    // HeldPort both reports the state and makes the new attempt to open, so calling it again and
    // again is what brings the port back. The 3000 ms only keep a failure from looping for ever.
    while (HeldPort() == PORT_LOST && MsSince(t0) < 3000) {
        ++tries;
        usleep(20 * 1000);
    }
    EXPECT_LT(MsSince(t0), 1500);
    EXPECT_GT(tries, 0) << "not before a second has passed since the loss";
    ASSERT_NE(hSerial, NO_PORT);
    EXPECT_EQ(HeldPort(), PORT_CHECKING) << "on trial until the caller has seen the tag";
    // Opening the path again does not prove that the sensor is behind it; the port counts as live
    // only after this call.
    ConfirmRs232();
    EXPECT_EQ(HeldPort(), PORT_LIVE);
    // One descriptor is the test's slave2 and the other is the port's own.
    EXPECT_EQ(OpenDescriptors(path2), 2);
    // The new pseudo-terminal starts with default settings, so speed and raw mode show that the
    // line was configured again and not merely opened.
    struct termios t;
    ASSERT_EQ(tcgetattr(hSerial, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_FALSE(t.c_lflag & ICANON);
    // A flock lock belongs to the open file and not to the process: asking again through hSerial
    // succeeds, while a separate open of the same device is refused, even within this process.
    EXPECT_EQ(flock(hSerial, LOCK_EX | LOCK_NB), 0) << "our own lock";
    const int other = open(path2.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1) << "held exclusively again";
    close(other);

    ASSERT_EQ(write(master2, "5,6,7\n", 6), 6);
    WaitReadable(hSerial);
    char got[6] = {};
    EXPECT_EQ(ReadSerie(hSerial, got, 6), 1);
    // The six bytes fill the buffer without a terminating zero, so the string is built with its
    // length.
    EXPECT_EQ(std::string(got, 6), "5,6,7\n");
    CloseRs232();
    close(master2);
    close(slave2);
    unlink(link.c_str());
}

namespace {

// What f printed on standard output and on standard error.
std::pair<std::string, std::string> Said(const std::function<void()>& f) {
    // Flushed before the capture starts, so that earlier text does not end up in the result.
    fflush(stderr);
    ::testing::internal::CaptureStderr();
    const std::string out = Printed(f);
    fflush(stderr);
    return {out, ::testing::internal::GetCapturedStderr()};
}

// A path of this test's own for a device, as /dev/serial/by-id/ gives one: a refusal is said
// once per path and run, and pseudo-terminals' numbers come round again.
std::string LinkTo(const std::string& device, const char* what) {
    // With an empty device no link is made, and the result is a path at which nothing exists. An
    // empty result means that the link could not be made.
    const std::string link =
        ::testing::TempDir() + "trevanix-" + what + "-" + std::to_string(getpid());
    unlink(link.c_str());
    if (!device.empty() && symlink(device.c_str(), link.c_str()) != 0) return "";
    return link;
}

// The test's pseudo-terminal at a path of its own, as com1's device.
std::string AsCom1(const std::string& device, const char* what) {
    const std::string link = LinkTo(device, what);
    // On failure the variable keeps its old value, so callers must check for an empty result
    // before they open the port.
    if (!link.empty()) setenv("TREVANIX_PORTS", link.c_str(), 1);
    return link;
}

}  // namespace

// Another program holds the port by a lock: its name and process number are said, once.
TEST_F(Port, APortHeldByAnotherProgramNamesItOnceOnStandardError) {
    const std::string link = AsCom1(path, "held");
    ASSERT_FALSE(link.empty());
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The child takes only a flock lock on the device itself, as an unrelated program would,
        // while the parent goes through the link; the holder must be found all the same.
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        char r = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        // Sets the process name that the message is expected to show. It comes before the 'y' is
        // written, so the parent cannot look too early and find the test program's name.
        prctl(PR_SET_NAME, "minicom");
        (void)!write(ready[1], &r, 1);
        (void)!read(done[0], &r, 1);
        _exit(0);
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y');
    const std::string holder = "minicom (process " + std::to_string(child) + ")";
    EXPECT_EQ(Said([] { EXPECT_EQ(IniRs232(), -1); }),
              std::make_pair(
                  std::string(),
                  "trevanix: " + link + " (com1) is in use by another program: " + holder + "\n"));
    EXPECT_EQ(Said([] { EXPECT_EQ(IniRs232(), -1); }), std::make_pair(std::string(), std::string()))
        << "said once a run";
    // A program that holds the port without a lock is found by its open descriptor.
    EXPECT_EQ(LockHolder(link, "/dev/null", "/proc"), holder);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(child, nullptr, 0);
    // The test itself still has the slave open, yet no holder is named once the child has gone.
    EXPECT_EQ(LockHolder(link, "/proc/locks", "/proc"), "");
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
    unlink(link.c_str());
}

// A user outside the device's group: the test, as root, opens it as a user of its own.
TEST_F(Port, APortTheUserMayNotOpenSaysWhichGroupToJoin) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const group* dialout = getgrnam("dialout");
    ASSERT_NE(dialout, nullptr);
    // Looks for a user number without an account, starting at 60000.
    uid_t stranger = 60000;
    while (getpwuid(stranger) != nullptr) ++stranger;
    // Owner root, group dialout and mode 0660 leave a user who is neither with no access, so the
    // open is denied.
    ASSERT_EQ(chown(path.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
    const std::string link = AsCom1(path, "denied");
    ASSERT_FALSE(link.empty());
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Groups are dropped before the user, because after setuid the process no longer has the
        // right to change them. Exit status 2 stands for a failed preparation and 1 for a wrong
        // result of the open.
        if (setgroups(0, nullptr) != 0 || setgid(stranger) != 0 || setuid(stranger) != 0) _exit(2);
        _exit(IniRs232() == -1 && hSerial == NO_PORT ? 0 : 1);
    }
    // With the parent's copies of the write ends closed, Drain sees the pipes end once the child
    // has gone and need not wait out its time.
    close(out[1]);
    close(err[1]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Drain(out[0], 100), "");
    EXPECT_EQ(Drain(err[0], 100),
              "trevanix: " + link +
                  " (com1): permission denied: add yourself to the dialout group: sudo adduser "
                  "$USER dialout, then log in again\n");
    close(out[0]);
    close(err[0]);
    unlink(link.c_str());
}

// A device the user named that isn't there is said, with the devices that are; the names the
// search maps to nothing stay silent.
TEST_F(Port, AMissingDeviceIsSaidOnlyWhenTheUserNamedIt) {
    const std::string missing = LinkTo("", "missing");
    // Both paths come from the list, which counts as the search and not as the user's own choice,
    // so neither is reported.
    setenv("TREVANIX_PORTS", (missing + ":" + missing + "-2").c_str(), 1);
    for (const char* name : {PortNames[0], PortNames[1]}) {
        MODEMDEVICE = name;
        EXPECT_EQ(Said([] { EXPECT_EQ(IniRs232(), -1); }),
                  std::make_pair(std::string(), std::string()));
    }
    // The same missing path, now given as the user's device, must be reported.
    SetPortDevice(missing);
    MODEMDEVICE = PortNames[0];
    const auto [out, err] = Said([] { EXPECT_EQ(IniRs232(), -1); });
    // The choice outlasts the call, so it is put back for the tests that follow.
    SetPortDevice("");
    EXPECT_EQ(out, "");
    const std::string head = "trevanix: " + missing + " (com1) does not exist";
    // Only the start is compared, because the rest depends on the serial devices of the machine
    // running the test.
    EXPECT_EQ(err.substr(0, head.size()), head) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // The devices to choose from: the by-id names first, then the devices none names.
    const std::string dev = ::testing::TempDir() + "trevanix-dev-" + std::to_string(getpid());
    // Builds a small device tree in which the by-id name links to ttyACM1, and ttyS1x is a name to
    // be left out.
    ASSERT_EQ(system(("rm -rf " + dev + " && mkdir -p " + dev + "/serial/by-id && cd " + dev +
                      " && touch ttyACM0 ttyACM1 ttyS0 ttyS1x && ln -s ../../ttyACM1 "
                      "serial/by-id/usb-Arduino_Uno_7543-if00")
                         .c_str()),
              0);
    // ttyACM1 is not listed under its own name, because the by-id link already stands for it.
    EXPECT_EQ(SerialChoices(dev.c_str()),
              (std::vector<std::string>{dev + "/serial/by-id/usb-Arduino_Uno_7543-if00",
                                        dev + "/ttyACM0", dev + "/ttyS0"}));
    EXPECT_EQ(Refusal(dev + "/ttyACM7", ENOENT, true, dev.c_str()),
              " does not exist; the serial devices here: " + dev +
                  "/serial/by-id/usb-Arduino_Uno_7543-if00, " + dev + "/ttyACM0, " + dev +
                  "/ttyS0");
    // The third argument says whether the user named the device: false gives an empty text for
    // this error, true gives the system's wording for it.
    EXPECT_EQ(Refusal(dev + "/ttyS9", EIO, false, dev.c_str()), "")
        << "a node with no hardware behind it, in the search";
    EXPECT_EQ(Refusal(dev + "/ttyS9", EIO, true, dev.c_str()), ": Input/output error");
    ASSERT_EQ(system(("rm -rf " + dev).c_str()), 0);
}
