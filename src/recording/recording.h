// Reading a recording (the file that recorder.h writes) one record at a time, by the rules
// that every reader of recordings keeps:
//
//   - the first line is the header "time_s,sample,rate,beat", after an optional UTF-8
//     byte-order mark, as a spreadsheet saves it;
//   - every other line is a record "12.345,512,72,1": seconds with up to six decimals, then
//     three ints; a line may end in CR LF;
//   - empty lines at the end of the file are left out;
//   - a last line without a line feed that is no record was cut short, by a full disk or a
//     crash while it was written: the records before it count, and CutShort says so.
//
// A line longer than kLongestLine bytes is refused as too long, without reading on. Anything
// else is a malformed file, refused at its first bad line. Only the line at hand is
// kept in memory, so a file of any length is read in constant space.
#ifndef TREVANIX_RECORDING_H
#define TREVANIX_RECORDING_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

struct Sample {
    int64_t us;  // recorded time, in microseconds
    int sample, rate, beat;
};

class RecordingReader {
  public:
    enum Result {
        RECORD,     // the next record is in the sample
        END,        // no more records
        BAD,        // Line() is no record of the format
        UNREADABLE  // the stream failed
    };

    explicit RecordingReader(std::istream& in) : in_(in) {}

    // Reads up to the next record.
    Result Next(Sample& s);

    // The number of the line that Next read last: the bad line after BAD, the cut-short line
    // after END when CutShort.
    long Line() const { return number_; }

    // True when the file ended in a cut-short line.
    bool CutShort() const { return cutShort_; }

    // The one-line reason for BAD, naming the file and the line: "name:N: ...".
    std::string Problem(const std::string& name) const;

  private:
    // Reads one line, without its line feed, into line_ and length_; false at the end of the
    // stream. ended tells whether a line feed ended it. The text is followed by a character
    // that is no digit.
    bool ReadLine(bool& ended);

    std::istream& in_;

  public:
    // A line's text is at most this many bytes, its line feed not counted.
    enum { kLongestLine = 256 };

  private:
    enum { kBlock = 65536 };  // the stream is read in blocks
    char block_[kBlock + 1];  // with a character that is no digit after what was read
    size_t head_ = 0, tail_ = 0;
    bool drained_ = false;
    char text_[kLongestLine + 1];  // a line that spans two blocks, or the last one
    const char* line_ = text_;     // the line read last: in text_ or in block_
    size_t length_ = 0;
    bool overlong_ = false;  // the line read last is longer than kLongestLine: BAD
    long number_ = 0;
    bool header_ = false;
    long emptySince_ = 0;  // the first of the empty lines read last, 0 when none
    bool cutShort_ = false;
};

// Opens the recording at path for reading, in binary. Null when it can't be read (a folder
// neither), with the system's reason in error.
std::unique_ptr<std::istream> OpenRecording(const std::string& path, std::string& error);

#endif
