/*
 * Checks how ParseOptions turns a command line into an Options value. The tests go through Parse,
 * which builds an argc and argv pair like the one main receives, and then look at the action, the
 * settings or the error text of the result. Good input is tested in separate calls; bad input is a
 * table of argument lists with the exact message expected for each.
 */
#include "monitor/options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The strings live only for this call, so what the tests read from the result must not point into
// argv.
Options Parse(std::initializer_list<const char*> args) {
    std::vector<std::string> text = {"trevanix"};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only after the insert, since growing the vector can move its strings.
    // &a[0] gives the writable char* that argv calls for, and the null added after the loop is not
    // counted in argc: Parse({}) passes 1.
    for (std::string& a : text) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return ParseOptions(static_cast<int>(text.size()), argv.data());
}

}  // namespace

TEST(Options, NoneRunsTheMonitorAsDesigned) {
    const Options o = Parse({});
    EXPECT_EQ(o.action, Options::RUN);
    EXPECT_EQ(o.record, "");
    EXPECT_EQ(o.port, "");
    EXPECT_EQ(o.replay, "");
    EXPECT_EQ(o.speed, 1);
}

TEST(Options, SettingsAreTakenInEitherSpelling) {
    const Options a = Parse({"--record", "s.csv", "--port", "/dev/ttyACM0"});
    EXPECT_EQ(a.action, Options::RUN);
    EXPECT_EQ(a.record, "s.csv");
    EXPECT_EQ(a.port, "/dev/ttyACM0");
    const Options b = Parse({"--replay=s.csv", "--speed=2.5"});
    EXPECT_EQ(b.action, Options::RUN);
    EXPECT_EQ(b.replay, "s.csv");
    // 2.5 has an exact binary form, so plain equality is enough.
    EXPECT_EQ(b.speed, 2.5);
    EXPECT_EQ(Parse({"--port", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1"}).port,
              "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1")
        << "a device path may hold colons";
    EXPECT_EQ(Parse({"--help"}).action, Options::HELP);
    EXPECT_EQ(Parse({"-h"}).action, Options::HELP);
    EXPECT_EQ(Parse({"--record", "-h"}).record, "-h") << "an option's value is taken as it is";
    EXPECT_EQ(Parse({"--record", "s.csv", "--"}).action, Options::RUN) << "-- ends the options";
    EXPECT_EQ(Parse({"--version"}).action, Options::VERSION);
    // The first of the two wins; a later --help does not override it.
    EXPECT_EQ(Parse({"--version", "--help"}).action, Options::VERSION);
}

TEST(Options, MistakesAreNamed) {
    // The error for a bad combination names '--replay' first, whichever option was given first.
    // "--" ends the options only once: a second one is a plain argument.
    const struct {
        std::initializer_list<const char*> args;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-r"}, "unknown option '-r'"},
        {{"file.csv"}, "unexpected argument 'file.csv'"},
        {{"--", "--help"}, "unexpected argument '--help'"},
        {{"--", "--"}, "unexpected argument '--'"},
        {{"--record"}, "option '--record' needs an argument"},
        {{"--port="}, "option '--port' needs an argument"},
        {{"--replay", "s.csv", "--speed"}, "option '--speed' needs an argument"},
        {{"--help=yes"}, "option '--help' takes no argument"},
        {{"--replay", "s.csv", "--speed", "0"}, "option '--speed' needs a number above 0, not '0'"},
        {{"--replay", "s.csv", "--speed", "-2"},
         "option '--speed' needs a number above 0, not '-2'"},
        {{"--replay", "s.csv", "--speed", "fast"},
         "option '--speed' needs a number above 0, not 'fast'"},
        {{"--replay", "s.csv", "--speed", "inf"},
         "option '--speed' needs a number above 0, not 'inf'"},
        {{"--replay", "s.csv", "--record", "t.csv"},
         "option '--replay' can't be combined with '--record' or '--port'"},
        {{"--port", "/dev/ttyUSB0", "--replay", "s.csv"},
         "option '--replay' can't be combined with '--record' or '--port'"},
        {{"--speed", "2"}, "option '--speed' needs '--replay'"},
    };
    for (const auto& c : cases) {
        const Options o = Parse(c.args);
        EXPECT_EQ(o.action, Options::BAD) << c.error;
        EXPECT_EQ(o.error, c.error);
    }
}
