// Arbitrary bytes as a recording handed to --replay: the file's check, then every record
// played back at once, each of which must come out as one line the assembler can hold.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "playback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string said;
    const int status = PlaybackParse(
        std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size)),
        "fuzz.csv", said);
    if (status != 0 && status != 65) abort();
    if (status != 0) return 0;
    // At this speed everything is due as soon as the clock has moved a microsecond.
    PlaybackStart(1e300);
    size_t lines = 0, length = 0, idle = 0;
    char b;
    while (lines < PlaybackRecords()) {
        if (PlaybackRead(&b) != 1) {
            if (++idle > 10000000) abort();
            continue;
        }
        ++length;
        if (b == '\n') {
            ++lines;
            length = 0;
        }
        if (length > 40) abort();
    }
    if (length != 0 || PlaybackRead(&b) != -2) abort();
    return 0;
}
