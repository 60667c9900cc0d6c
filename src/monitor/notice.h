// What the monitor says where the user can see it. On Linux its standard output and error are
// the terminal it was started from, so nothing more is needed. A Windows program has no
// console, and SDL sends both to stdout.txt and stderr.txt: there the text also goes to the
// Command Prompt that started the program, or into a message box titled "Trevanix".
#ifndef TREVANIX_NOTICE_H
#define TREVANIX_NOTICE_H

#include <string>

enum Notice {
    NOTICE_NONE,    // standard output and error only
    NOTICE_ANSWER,  // --help, --version, a bad command line: the Command Prompt, else a box
    NOTICE_FAILURE  // a start that failed: a box
};

// Shows text, one or more whole lines, to the user as how says. Prints nothing itself.
void Notify(const std::string& text, Notice how);

#endif
