// The session recorder: a sink for the records the monitor draws. It knows nothing of
// drawing. The file is CSV, a header line and then one line per record:
//
//   time_s,sample,rate,beat
//   12.345,512,72,1
//
// with the seconds since the recording was opened. Lines are buffered and written at least
// once a second, and whatever is buffered is written when the recording is closed.
#ifndef TREVANIX_RECORDER_H
#define TREVANIX_RECORDER_H

#include <string>

// Creates path as a new file (an existing one is never touched) and writes the header.
// Returns true, or false with the system's reason in error; a file that could not take its
// header is removed again. What is buffered is also written when the process calls exit().
bool RecordOpen(const std::string& path, std::string& error);

// Adds one record, stamped with the time since RecordOpen. Does nothing when no recording is
// open. A write that fails prints one line to standard error and ends the recording.
void RecordSample(int sample, int rate, int beat);

// Writes what is buffered when it has waited a second or more. Called from the main loop.
void RecordTick();

// Writes what is buffered and closes the file. Safe to call with no recording open.
void RecordClose();

// For a start that failed: closes the recording and removes its file when it holds no record
// yet; one that does is closed as RecordClose closes it.
void RecordDiscard();

// True while a recording is open.
bool Recording();

#endif
