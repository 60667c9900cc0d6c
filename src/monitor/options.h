// The command line: parsed once, before start-up, into plain settings. Started without
// options, the monitor runs as it always has.
//
//   trevanix [--record FILE] [--port DEVICE]
//   trevanix --replay FILE [--speed X]
//   trevanix --help | --version
#ifndef TREVANIX_OPTIONS_H
#define TREVANIX_OPTIONS_H

#include <string>

#include "recording/exit_status.h"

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
