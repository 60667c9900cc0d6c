// Where the running program lives, for the files it ships with.
#ifndef TREVANIX_HRV_FOLDER_H
#define TREVANIX_HRV_FOLDER_H

#include <string>

// The folder of the running program's executable, with no trailing separator; empty when
// the system can't say.
std::string ProgramFolder();

#endif
