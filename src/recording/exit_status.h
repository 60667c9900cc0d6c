// Exit statuses beyond the monitor's own 0 to 3, as in sysexits.h, shared by the monitor and
// trevanix-hrv.
#ifndef TREVANIX_EXIT_STATUS_H
#define TREVANIX_EXIT_STATUS_H

enum ExitStatus {
    EXIT_USAGE = 64,     // a bad command line
    EXIT_DATAERR = 65,   // a recording holds a line that is no record
    EXIT_NOINPUT = 66,   // a recording can't be opened or read
    EXIT_CANTCREAT = 73  // a file to write exists or can't be created
};

#endif
