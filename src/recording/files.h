// File names as the user gives them, in UTF-8 on every system. POSIX takes the bytes as they
// are; Windows turns them into UTF-16 for its wide calls, so that a name in any script works
// whatever the ANSI code page.
#ifndef TREVANIX_FILES_H
#define TREVANIX_FILES_H

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

// The command line in UTF-8. POSIX: argv as it is; Windows: the wide command line, since
// argv holds the ANSI code page's version of it.
std::vector<std::string> Utf8Arguments(int argc, char* argv[]);

// The same as an argc and argv for a parser, valid while this lives.
class Utf8Argv {
  public:
    Utf8Argv(int argc, char* argv[]) : text_(Utf8Arguments(argc, argv)) {
        for (std::string& a : text_) values_.push_back(&a[0]);
        values_.push_back(nullptr);
    }
    Utf8Argv(const Utf8Argv&) = delete;
    Utf8Argv& operator=(const Utf8Argv&) = delete;
    int count() const { return static_cast<int>(text_.size()); }
    char** values() { return values_.data(); }

  private:
    std::vector<std::string> text_;
    std::vector<char*> values_;
};

// fopen for a UTF-8 name.
FILE* OpenFile(const std::string& path, const char* mode);

// Creates path as a new file for writing, in binary; an existing one is never touched.
// Returns the descriptor, or -1 with errno set.
int CreateNewFile(const std::string& path);

// Removes the file at path; false with errno set when it can't.
bool RemoveFile(const std::string& path);

// When the file at path was last written, and that time as the local clock read it; false
// with errno set when it can't be told.
bool ModifiedTime(const std::string& path, std::time_t& when);
bool LocalTime(std::time_t when, std::tm& local);

// The folder of the running program's executable, with no trailing separator; empty when
// the system can't say.
std::string ProgramFolder();

#endif
