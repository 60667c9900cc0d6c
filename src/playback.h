// Playing a recording back: a source of lines for the line assembler, in place of the port.
// The records of a recording (see recorder.h) come out as the sensor's own lines,
// "sample,rate,beat\n", each at its recorded time counted from the first record, sped up by
// the chosen factor. Drawing never learns where a line came from.
#ifndef TREVANIX_PLAYBACK_H
#define TREVANIX_PLAYBACK_H

#include <istream>
#include <string>

// Reads and checks the whole recording at path. Returns 0; or, with a one-line message on
// standard error, 66 when the file can't be read and 65 at the first line that is no record
// of the format (with the file's name and the line's number).
int PlaybackLoad(const std::string& path);

// The same for a recording read from in, with the message in error instead of printed; name
// is the file's name for the message.
int PlaybackParse(std::istream& in, const std::string& name, std::string& error);

// Starts the clock of the loaded recording: its first record is due now, the others speed
// times as fast as they were recorded.
void PlaybackStart(double speed);

// True once a recording is loaded.
bool Playing();

// Hands over the next byte of the records that are due. Returns 1 with a byte in *byte, or
// -2 when none is due yet (or the recording is over), as ReadSerie would.
int PlaybackRead(char* byte);

// How many records the loaded recording holds.
size_t PlaybackRecords();

// Record i of the loaded recording: its time after the first record, in seconds, and its
// line. False past the last record.
bool PlaybackRecord(size_t i, double& seconds, std::string& line);

#endif
