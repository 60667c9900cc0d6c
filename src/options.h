// The command line: parsed once, before start-up, into plain settings. Started without
// options, the monitor runs as it always has.
//
//   trevanix [--record FILE] [--port DEVICE]
//   trevanix --replay FILE [--speed X]
//   trevanix --help | --version
#ifndef TREVANIX_OPTIONS_H
#define TREVANIX_OPTIONS_H

#include <string>

// Exit statuses beyond the design's own 0 to 3, as in sysexits.h.
enum ExitStatus {
    EXIT_USAGE = 64,     // a bad command line
    EXIT_DATAERR = 65,   // a recording to replay holds a line that is no record
    EXIT_NOINPUT = 66,   // a recording to replay can't be opened or read
    EXIT_CANTCREAT = 73  // the file to record into exists or can't be created
};

struct Options {
    enum Action { RUN, HELP, VERSION, BAD };
    Action action = RUN;
    std::string record;  // file to record into, empty for none
    std::string port;    // device for the first port name, empty to search as usual
    std::string replay;  // recording to play instead of a port, empty for none
    double speed = 1;    // replay speed, > 0
    std::string error;   // with BAD: one line that names the offending option
};

// Parses argv. Never prints and never exits.
Options ParseOptions(int argc, char* argv[]);

// The usage text that --help prints.
extern const char kUsage[];

#endif
