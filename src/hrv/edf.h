// The European Data Format, in which biosignals are kept and exchanged: EDF and BDF, and their
// EDF+ and BDF+ forms with annotations, continuous (+C) or in stretches with time between
// them (+D).
//
// A file is a header of 256 bytes, 256 more for each signal, then data records of a fixed
// duration, each holding a fixed number of samples of every signal in turn: 16-bit (EDF) or
// 24-bit (BDF) little-endian two's complement. A sample's physical value is its digital one
// mapped linearly from the signal's digital range onto its physical range. In EDF+ one
// signal, "EDF Annotations", holds time-stamped annotation lists (TALs); each record's first
// one gives the record's onset, which in +D files need not follow on from the one before.
//
// The reader checks the whole header, and that the file holds every record it promises,
// before a sample is read; it then reads one record at a time, in constant space. The writer
// writes one record at a time too, and the record count at the end.
#ifndef TREVANIX_HRV_EDF_H
#define TREVANIX_HRV_EDF_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <istream>
#include <string>
#include <vector>

struct EdfSignal {
    std::string label, transducer, dimension;
    double physicalMin = 0, physicalMax = 0;
    int digitalMin = 0, digitalMax = 0;
    int samples = 0;  // in each data record
    bool annotations = false;

    double Physical(int digital) const {
        return physicalMin + (static_cast<double>(digital) - digitalMin) *
                                 (physicalMax - physicalMin) / (digitalMax - digitalMin);
    }
};

struct EdfHeader {
    bool bdf = false;            // 24-bit samples
    bool plus = false;           // EDF+ or BDF+: with annotations
    bool discontinuous = false;  // +D: a record's onset is its own
    int64_t records = 0;
    double recordSeconds = 0;
    std::vector<EdfSignal> signals;
    int64_t headerBytes = 0, recordBytes = 0;
    int annotationSignal = -1;  // the first annotation signal, -1 when none
};

class EdfReader {
  public:
    explicit EdfReader(std::istream& in) : in_(in) {}

    // Reads and checks the header; false with what is wrong in problem().
    bool Open();
    const EdfHeader& header() const { return header_; }
    const std::string& problem() const { return problem_; }

    // Reads the next data record: the physical values of `signal`'s samples, and the record's
    // onset in seconds from the first record's. False at the end, or when the record can't be
    // read (problem() says why, and is empty at the end).
    bool Next(int signal, std::vector<double>& values, double& onset);

    // Back to the first record.
    void Rewind();

  private:
    bool Fail(const std::string& why);
    bool RecordOnset(double& onset);

    std::istream& in_;
    EdfHeader header_;
    std::string problem_;
    std::vector<unsigned char> record_;
    std::vector<int64_t> offsets_;  // each signal's first byte in a record
    int64_t next_ = 0;              // the next record's number
    double firstOnset_ = 0;
};

// True when a file's first 8 bytes are an EDF's version or a BDF's.
bool IsEdfVersion(const std::string& first);

// The first signal that is no annotation signal and whose label is `label` (spaces around it
// and the case of its letters aside); with no label, the first whose label says pleth, PPG
// or pulse. -1 when there is none.
int FindPulseSignal(const EdfHeader& header, const std::string& label);

// An annotation: its onset in seconds from the file's first record, and its text, which
// lives as long as the annotation (a day's beats are a hundred thousand of them).
struct EdfAnnotation {
    double onset;
    const char* text;
};

// The bytes of a TAL of one annotation, "+12.5\x14Beat\x14\0"; with an empty text, the
// record's own onset.
std::string Tal(double onset, const std::string& text);

class EdfWriter {
  public:
    EdfWriter() = default;
    EdfWriter(const EdfWriter&) = delete;
    EdfWriter& operator=(const EdfWriter&) = delete;
    ~EdfWriter();

    // Creates path and writes its header. `header` gives the signals (an annotation signal is
    // added last, of annotationBytes a record), the format and the record duration, which
    // must be the value of a decimal of at most 8 characters. start is the local time of the
    // first record, to the second. patient and recording are the header's fields as they are.
    bool Create(const std::string& path, const EdfHeader& header, int annotationBytes,
                const std::tm& start, const std::string& patient, const std::string& recording,
                std::string& error);

    // Writes the next data record: every signal's digital samples in turn, its onset and its
    // annotations, whose TALs must fit annotationBytes together with the onset's.
    bool Write(const std::vector<int>& samples, double onset,
               const std::vector<EdfAnnotation>& annotations, std::string& error);

    // Writes the number of records into the header and closes the file.
    bool Close(std::string& error);

  private:
    FILE* file_ = nullptr;
    EdfHeader header_;
    int annotationBytes_ = 0;
    int64_t records_ = 0;
    std::vector<unsigned char> record_;
};

#endif
