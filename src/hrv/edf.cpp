/*
 * Reads and writes EDF and BDF files: a header in fixed-width text, then data records of equal
 * size holding each signal's samples in turn. EdfReader's Open checks the header and works out
 * where each signal lies in a record; Next then reads one whole record at a time and converts one
 * signal's samples, so the calls go forward through the file until Rewind. EdfWriter goes through
 * Create, Write for each record, and Close, which fills in the record count. Its annotation signal
 * comes last in the record, and both sides keep a single record in memory.
 */
#include "edf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "recording/files.h"

namespace {

const int kFixed = 256;      // the header's bytes before the signals', and each signal's share
const double kLatest = 1e9;  // seconds: a record's onset later than 31 years is none

// The widths and places of a signal's fields, each field of every signal in turn.
enum {
    kLabel = 16,
    kTransducer = 80,
    kDimension = 8,
    kNumber = 8,
    kPrefilter = 80,
    kReserved = 32,
};

// Drops spaces and zero bytes at both ends; a field of nothing else becomes empty, which the
// number readers refuse.
std::string Trimmed(const std::string& s) {
    size_t from = 0, to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\0')) ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\0')) --to;
    return s.substr(from, to - from);
}

// The whole field must be one number: "12 3" and a value too large for 64 bits are refused. Use
// out only after true, as a refused field may have changed it.
bool Integer(const std::string& field, int64_t& out) {
    const std::string t = Trimmed(field);
    // from_chars takes no leading plus, so it is stepped over.
    const char* from = t.data() + (!t.empty() && t[0] == '+');
    const auto [end, ec] = std::from_chars(from, t.data() + t.size(), out);
    return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

// As Integer, but for decimals whatever the locale. from_chars also accepts "inf" and "nan", hence
// the test for a finite value.
bool Decimal(const std::string& field, double& out) {
    const std::string t = Trimmed(field);
    const char* from = t.data() + (!t.empty() && t[0] == '+');
    const auto [end, ec] = std::from_chars(from, t.data() + t.size(), out);
    return !t.empty() && ec == std::errc() && end == t.data() + t.size() && std::isfinite(out);
}

// A BDF's version field: the byte 255, then "BIOSEMI".
std::string BdfVersion() {
    // The byte is made apart from the text because in "\xFFBIOSEMI" the B would be read as another
    // hex digit.
    return std::string(1, '\xFF') + "BIOSEMI";
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for a negative char, so each goes through unsigned char.
               return tolower(static_cast<unsigned char>(x)) ==
                      tolower(static_cast<unsigned char>(y));
           });
}

// text padded with spaces, or cut, to width.
std::string Field(const std::string& text, size_t width) {
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    return f;
}

// A number in as few characters as it takes, at most 7 decimals, no trailing zeros.
std::string Number(double v) {
    char text[48];
    snprintf(text, sizeof text, "%.7f", v);
    std::string s = text;
    // 0.5 is printed as 0.5000000 and comes out as 0.5; 2 loses its zeros and then its point.
    // Without a point, the zeros belong to the number and stay.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative value rounds to -0.0000000, which is left as "-0".
    return s == "-0" ? "0" : s;
}

}  // namespace

// Returns false so that a caller can give the reason and leave in one statement.
bool EdfReader::Fail(const std::string& why) {
    problem_ = why;
    return false;
}

bool EdfReader::Open() {
    in_.clear();
    in_.seekg(0, std::ios::end);
    const std::streamoff size = in_.tellg();
    if (size < 0) return Fail("can't tell its size");
    in_.seekg(0);
    if (size < kFixed) return Fail("not an EDF file: too short for its header");
    std::string fixed(kFixed, '\0');
    if (!in_.read(&fixed[0], kFixed)) return Fail("can't read its header");
    EdfHeader& h = header_;
    h.bdf = fixed.compare(0, 8, BdfVersion()) == 0;
    if (!h.bdf && Trimmed(fixed.substr(0, 8)) != "0")
        return Fail("not an EDF or BDF file: its header begins with no version");
    const std::string reserved = fixed.substr(192, 44);
    const char* kind = h.bdf ? "BDF+" : "EDF+";
    h.plus = reserved.compare(0, 4, kind) == 0;
    h.discontinuous = h.plus && reserved[4] == 'D';
    int64_t headerBytes = 0, records = 0, count = 0;
    if (!Integer(fixed.substr(252, 4), count) || count < 1)
        return Fail("its header gives no signals");
    // Two signals need 256 * 3 = 768 bytes. As the count has at most four characters, this also
    // bounds the memory taken for the signals' header.
    if (!Integer(fixed.substr(184, 8), headerBytes) || headerBytes != kFixed * (count + 1))
        return Fail("its header's size is not that of " + std::to_string(count) + " signals");
    if (size < headerBytes) return Fail("cut short in its header");
    if (!Decimal(fixed.substr(244, 8), h.recordSeconds) || !(h.recordSeconds > 0))
        return Fail("its data records have no duration");
    // -1 stands for a count not known yet, as in a file whose writer never closed it; it is worked
    // out from the size below.
    if (!Integer(fixed.substr(236, 8), records) || (records < 1 && records != -1))
        return Fail("its header gives no data records");

    const size_t n = static_cast<size_t>(count);
    std::string s(n * kFixed, '\0');
    if (!in_.read(&s[0], static_cast<std::streamsize>(s.size())))
        return Fail("can't read its signals' header");
    // Field f of signal i, where the fields before f take `before` bytes a signal.
    auto field = [&s, n](size_t before, size_t width, size_t i) {
        return s.substr(n * before + i * width, width);
    };
    // These are the bytes a signal uses before the field. With two signals, the second's physical
    // minimum is at 2 * 104 + 8 = 216 in the signals' header.
    const size_t kPhysMin = kLabel + kTransducer + kDimension;
    const size_t kSamples = kPhysMin + 4 * kNumber + kPrefilter;
    const int64_t lowest = h.bdf ? -8388608 : -32768, highest = h.bdf ? 8388607 : 32767;
    const int64_t width = h.bdf ? 3 : 2;
    h.recordBytes = 0;
    h.signals.assign(n, EdfSignal());
    for (size_t i = 0; i < n; ++i) {
        EdfSignal& g = h.signals[i];
        g.label = Trimmed(field(0, kLabel, i));
        g.transducer = Trimmed(field(kLabel, kTransducer, i));
        g.dimension = Trimmed(field(kLabel + kTransducer, kDimension, i));
        g.annotations = h.plus && g.label == (h.bdf ? "BDF Annotations" : "EDF Annotations");
        const std::string which = "signal " + std::to_string(i + 1) + " (" + g.label + ")";
        int64_t samples = 0, dmin = 0, dmax = 0;
        if (!Integer(field(kSamples, kNumber, i), samples) || samples < 1)
            return Fail(which + " has no samples in a data record");
        g.samples = static_cast<int>(samples);
        h.recordBytes += samples * width;
        if (g.annotations) {
            // The first annotation signal is kept, since that one carries the record's onset. The
            // ranges of annotation signals are not checked, as their bytes are text.
            if (h.annotationSignal < 0) h.annotationSignal = static_cast<int>(i);
            continue;
        }
        // A minimum above the maximum is accepted, but not an equal one. The difference is tested
        // too: 1e308 and -1e308 are both finite, and their difference is not.
        if (!Decimal(field(kPhysMin, kNumber, i), g.physicalMin) ||
            !Decimal(field(kPhysMin + kNumber, kNumber, i), g.physicalMax) ||
            g.physicalMin == g.physicalMax || !std::isfinite(g.physicalMax - g.physicalMin))
            return Fail(which + " has no physical range");
        if (!Integer(field(kPhysMin + 2 * kNumber, kNumber, i), dmin) ||
            !Integer(field(kPhysMin + 3 * kNumber, kNumber, i), dmax) || dmin >= dmax ||
            dmin < lowest || dmax > highest)
            return Fail(which + " has no digital range");
        g.digitalMin = static_cast<int>(dmin);
        g.digitalMax = static_cast<int>(dmax);
    }
    if (h.plus && h.annotationSignal < 0)
        return Fail(std::string(kind) + " file without its annotation signal");
    h.headerBytes = headerBytes;
    // Whole records only: a part of one at the end is not counted. Bytes beyond the header's count
    // are ignored, while too few refuse the file.
    const int64_t held = (size - headerBytes) / h.recordBytes;
    if (records == -1) records = held;
    if (records < 1) return Fail("holds no data record");
    if (held < records)
        return Fail("cut short: its header gives " + std::to_string(records) +
                    " data records, and the file holds " + std::to_string(held));
    h.records = records;
    // One entry more than there are signals, so signal i always spans offsets_[i] to offsets_[i +
    // 1]. In an EDF with 100 and 20 samples, they are 0, 200 and 240.
    offsets_.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) offsets_[i + 1] = offsets_[i] + h.signals[i].samples * width;
    record_.assign(static_cast<size_t>(h.recordBytes), 0);
    // The signals' header ended at headerBytes, so the stream already stands at the first record.
    next_ = 0;
    return true;
}

void EdfReader::Rewind() {
    // A failed read leaves the stream refusing to seek until its state is cleared.
    in_.clear();
    in_.seekg(header_.headerBytes);
    next_ = 0;
}

// The record's onset from its first TAL: "+12.5\x14\x14" or with a duration after \x15.
bool EdfReader::RecordOnset(double& onset) {
    const size_t from = static_cast<size_t>(offsets_[header_.annotationSignal]);
    const size_t to = static_cast<size_t>(offsets_[header_.annotationSignal + 1]);
    size_t end = from;
    while (end < to && record_[end] != 0x14 && record_[end] != 0x15) ++end;
    // Without a separator inside the signal's bytes, without text before it, or without a sign,
    // there is no onset.
    if (end == to || end == from || (record_[from] != '+' && record_[from] != '-')) return false;
    const std::string text(record_.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                           record_.begin() + static_cast<std::ptrdiff_t>(end));
    // Decimal would pass over spaces and take a second sign, so the first character after the sign
    // must be a digit.
    if (text.empty() || !isdigit(static_cast<unsigned char>(text[0]))) return false;
    // The sign is put on afterwards, so the limit holds for negative onsets as well.
    if (!Decimal(text, onset) || onset > kLatest) return false;
    if (record_[from] == '-') onset = -onset;
    return true;
}

// False with an empty problem means that the records are used up or there is no such signal; a
// failure gives its reason. The whole record is read whichever signal is asked for, so reading
// another signal from the start needs a Rewind.
bool EdfReader::Next(int signal, std::vector<double>& values, double& onset) {
    problem_.clear();
    values.clear();
    if (next_ >= header_.records || signal < 0 ||
        static_cast<size_t>(signal) >= header_.signals.size())
        return false;
    if (!in_.read(reinterpret_cast<char*>(record_.data()),
                  static_cast<std::streamsize>(record_.size())))
        return Fail("cut short in data record " + std::to_string(next_ + 1));
    // Multiplied from the record's number rather than summed, so rounding doesn't build up over a
    // long file.
    onset = static_cast<double>(next_) * header_.recordSeconds;
    if (header_.discontinuous) {
        double at = 0;
        if (!RecordOnset(at))
            return Fail("data record " + std::to_string(next_ + 1) + " has no onset");
        // Times count from the first record: onsets of 10, 11 and 15 become 0, 1 and 5. Rewind
        // needs no reset, as reading record 0 sets this again.
        if (next_ == 0) firstOnset_ = at;
        onset = at - firstOnset_;
    }
    ++next_;
    const EdfSignal& g = header_.signals[static_cast<size_t>(signal)];
    const unsigned char* p = record_.data() + offsets_[static_cast<size_t>(signal)];
    values.resize(static_cast<size_t>(g.samples));
    for (double& v : values) {
        int d;
        if (header_.bdf) {
            // Three bytes, lowest first, with bit 23 as the sign: FF FF FF is 16777215, less
            // 16777216 gives -1.
            d = p[0] | (p[1] << 8) | (p[2] << 16);
            if (d & 0x800000) d -= 0x1000000;
            p += 3;
        } else {
            d = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
            p += 2;
        }
        v = g.Physical(d);
    }
    return true;
}

// Expects exactly the file's first eight bytes, padding included.
bool IsEdfVersion(const std::string& first) {
    return first == "0       " || first == BdfVersion();
}

int FindPulseSignal(const EdfHeader& header, const std::string& label) {
    const std::string wanted = Trimmed(label);
    for (size_t i = 0; i < header.signals.size(); ++i) {
        const EdfSignal& g = header.signals[i];
        if (g.annotations) continue;
        if (!wanted.empty()) {
            // A label that was asked for must match in full, apart from case; when none does, the
            // answer is -1 and no likely signal is taken instead.
            if (SameText(g.label, wanted)) return static_cast<int>(i);
            continue;
        }
        std::string lower = g.label;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // With no label given, the first signal in file order that contains one of these words
        // wins, whichever word it is.
        for (const char* says : {"pleth", "ppg", "pulse"})
            if (lower.find(says) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

// Tal(12.5, "") gives "+12.5", two bytes of 0x14 and a zero byte, the form RecordOnset reads.
// Number writes the minus itself.
std::string Tal(double onset, const std::string& text) {
    return (onset < 0 ? "" : "+") + Number(onset) + '\x14' + text + '\x14' + '\0';
}

EdfWriter::~EdfWriter() {
    // Reached with an open file when Close was not called; the header then still says -1 records.
    if (file_ != nullptr) fclose(file_);
}

bool EdfWriter::Create(const std::string& path, const EdfHeader& header, int annotationBytes,
                       const std::tm& start, const std::string& patient,
                       const std::string& recording, std::string& error) {
    header_ = header;
    const int width = header.bdf ? 3 : 2;
    EdfSignal notes;
    notes.label = header.bdf ? "BDF Annotations" : "EDF Annotations";
    notes.physicalMin = -1;
    notes.physicalMax = 1;
    notes.digitalMin = header.bdf ? -8388608 : -32768;
    notes.digitalMax = header.bdf ? 8388607 : 32767;
    // Rounded up to whole samples: 100 bytes in a BDF become 34 samples, or 102 bytes.
    notes.samples = (annotationBytes + width - 1) / width;
    notes.annotations = true;
    header_.signals.push_back(notes);
    annotationBytes_ = notes.samples * width;
    const size_t n = header_.signals.size();
    header_.headerBytes = static_cast<int64_t>(kFixed * (n + 1));
    header_.recordBytes = 0;
    for (const EdfSignal& g : header_.signals) header_.recordBytes += g.samples * width;

    char date[16], time[16];
    // tm_mon counts from 0 and tm_year from 1900, so 124 is written as 24. The remainders keep
    // each part within two digits.
    snprintf(date, sizeof date, "%02d.%02d.%02d", start.tm_mday % 100, (start.tm_mon + 1) % 100,
             start.tm_year % 100);
    snprintf(time, sizeof time, "%02d.%02d.%02d", start.tm_hour % 100, start.tm_min % 100,
             start.tm_sec % 100);
    // The widths add up to 256, and the record count must land on byte 236, where Close writes
    // over it.
    std::string h = header.bdf ? BdfVersion() : Field("0", 8);
    h += Field(patient, 80) + Field(recording, 80) + Field(date, 8) + Field(time, 8);
    h += Field(std::to_string(header_.headerBytes), 8);
    h += Field(std::string(header.bdf ? "BDF+" : "EDF+") + (header.discontinuous ? "D" : "C"), 44);
    h += Field("-1", 8) + Field(Number(header.recordSeconds), 8) + Field(std::to_string(n), 4);
    // Writes one field for every signal before the next field begins, in the order Open expects.
    auto each = [&](auto text, size_t width) {
        for (const EdfSignal& g : header_.signals) h += Field(text(g), width);
    };
    each([](const EdfSignal& g) { return g.label; }, kLabel);
    each([](const EdfSignal& g) { return g.transducer; }, kTransducer);
    each([](const EdfSignal& g) { return g.dimension; }, kDimension);
    each([](const EdfSignal& g) { return Number(g.physicalMin); }, kNumber);
    each([](const EdfSignal& g) { return Number(g.physicalMax); }, kNumber);
    each([](const EdfSignal& g) { return std::to_string(g.digitalMin); }, kNumber);
    each([](const EdfSignal& g) { return std::to_string(g.digitalMax); }, kNumber);
    each([](const EdfSignal&) { return std::string(); }, kPrefilter);
    each([](const EdfSignal& g) { return std::to_string(g.samples); }, kNumber);
    each([](const EdfSignal&) { return std::string(); }, kReserved);

    file_ = OpenFile(path, "wb");
    if (file_ == nullptr || fwrite(h.data(), 1, h.size(), file_) != h.size()) {
        error = strerror(errno);
        return false;
    }
    record_.assign(static_cast<size_t>(header_.recordBytes), 0);
    records_ = 0;
    return true;
}

bool EdfWriter::Write(const std::vector<int>& samples, double onset,
                      const std::vector<EdfAnnotation>& annotations, std::string& error) {
    const bool bdf = header_.bdf;
    unsigned char* p = record_.data();
    size_t k = 0;
    // Stops before the annotation signal, so p ends where the annotations go. Samples come signal
    // by signal, and missing ones are written as 0.
    for (size_t i = 0; i + 1 < header_.signals.size(); ++i)
        for (int j = 0; j < header_.signals[i].samples; ++j) {
            const int v = k < samples.size() ? samples[k] : 0;
            ++k;
            *p++ = static_cast<unsigned char>(v & 0xFF);
            *p++ = static_cast<unsigned char>((v >> 8) & 0xFF);
            if (bdf) *p++ = static_cast<unsigned char>((v >> 16) & 0xFF);
        }
    // The record's own onset goes first, because a reader takes it from the first entry.
    std::string notes = Tal(onset, "");
    for (const EdfAnnotation& a : annotations) notes += Tal(a.onset, a.text);
    // Checked before anything reaches the file, so a record refused here leaves no bytes behind
    // and isn't counted.
    if (notes.size() > static_cast<size_t>(annotationBytes_)) {
        error = "a data record's annotations don't fit";
        return false;
    }
    memcpy(p, notes.data(), notes.size());
    // The buffer still holds the last record's annotations, which a shorter text would leave
    // showing.
    memset(p + notes.size(), 0, static_cast<size_t>(annotationBytes_) - notes.size());
    if (fwrite(record_.data(), 1, record_.size(), file_) != record_.size()) {
        error = strerror(errno);
        return false;
    }
    ++records_;
    return true;
}

// Needs the file that Create opened. The count takes the place of the -1, padded to the same eight
// bytes so that nothing after it moves.
bool EdfWriter::Close(std::string& error) {
    const std::string count = Field(std::to_string(records_), 8);
    const bool ok = fseek(file_, 236, SEEK_SET) == 0 &&
                    fwrite(count.data(), 1, count.size(), file_) == count.size();
    if (!ok) error = strerror(errno);
    // Closed even after a failure, and its result counts, since buffered bytes may be written only
    // now. An earlier error is the one reported.
    const bool closed = fclose(file_) == 0;
    file_ = nullptr;
    if (ok && !closed) error = strerror(errno);
    return ok && closed;
}
