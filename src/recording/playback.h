// Playing a recording back: a source of lines for the line assembler, in place of the port.
// The records of a recording (see recording.h) come out as the sensor's own lines,
// "sample,rate,beat\n", each at its recorded time counted from the first record, sped up by
// the chosen factor. Drawing never learns where a line came from.
//
// The recording is checked whole in one pass before anything opens, then read again as it
// plays, so that a recording of any length takes the same memory.
#ifndef TREVANIX_PLAYBACK_H
#define TREVANIX_PLAYBACK_H

#include <istream>
#include <memory>
#include <string>

// Checks the recording at path and keeps it open for playing. Returns 0; or 66 when the file
// can't be read (or is a pipe or a terminal, refused before anything is read) and 65 at the
// first line that is no record of the format or is too long, with the reason in said (the
// file's name and the line's number, without the program's name). A recording cut short is
// played up to its last whole record, and said says so.
int PlaybackOpen(const std::string& path, std::string& said);

// The same for a recording read from in, which must be able to seek back to its start; name
// is the file's name for the messages.
int PlaybackParse(std::unique_ptr<std::istream> in, const std::string& name, std::string& said);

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

// The next record of the loaded recording, whatever its time: its time after the first
// record, in seconds, and its line. False after the last record.
bool PlaybackNext(double& seconds, std::string& line);

#endif
