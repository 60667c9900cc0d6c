/*
 * Reads a recording of comma-separated samples from a stream, strictly, one record for each call
 * of Next. Next has ReadLine put a line in text_, with overlong_ set when part of it was dropped,
 * then takes it as the header, an empty line or a record. The line count and the header state last
 * between calls, so that Problem, asked after a BAD, can name the line at fault.
 */
#include "recording.h"

#include <climits>

namespace {

const char kHeader[] = "time_s,sample,rate,beat";
const char kByteOrderMark[] = "\xEF\xBB\xBF";
// The longest record is well under this; a longer line is no record, and only this much of
// it is kept.
const size_t kLongestLine = 128;

// Seconds with up to six decimals, as microseconds; false for anything else.
bool ParseTime(const char*& s, int64_t& us) {
    int64_t whole = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
        // Twelve digits at most keep whole * 1000000 under 10^18, which fits in int64_t.
        if (digits == 12) return false;
        whole = whole * 10 + (*s - '0');
    }
    if (digits == 0) return false;
    int64_t fraction = 0;
    int decimals = 0;
    if (*s == '.') {
        for (++s; *s >= '0' && *s <= '9'; ++s, ++decimals) {
            if (decimals == 6) return false;
            fraction = fraction * 10 + (*s - '0');
        }
        if (decimals == 0) return false;
    }
    // Scales to six places: ".5" leaves 5 with one decimal, and five steps make it 500000.
    for (int d = decimals; d < 6; ++d) fraction *= 10;
    us = whole * 1000000 + fraction;
    return true;
}

// An int in decimal with an optional minus sign; false for anything else or out of range.
bool ParseInt(const char*& s, int& v) {
    const bool negative = *s == '-';
    if (negative) ++s;
    int64_t n = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
        n = n * 10 + (*s - '0');
        // Checked at each digit, so n can't overflow. 2147483648 passes here because it is valid
        // after a minus sign; without one the range check below refuses it.
        if (n > int64_t{INT_MAX} + 1) return false;
    }
    if (digits == 0) return false;
    if (negative) n = -n;
    if (n > INT_MAX || n < INT_MIN) return false;
    v = static_cast<int>(n);
    return true;
}

bool ParseRecord(const std::string& text, Sample& r) {
    const char* s = text.c_str();
    // Each parser moves s to the first character it did not take. The last test refuses trailing
    // text; on failure r may be partly filled.
    return ParseTime(s, r.us) && *s++ == ',' && ParseInt(s, r.sample) && *s++ == ',' &&
           ParseInt(s, r.rate) && *s++ == ',' && ParseInt(s, r.beat) &&
           s == text.c_str() + text.size();
}

}  // namespace

bool RecordingReader::ReadLine(bool& ended) {
    text_.clear();
    overlong_ = false;
    ended = false;
    std::streambuf* buf = in_.rdbuf();
    bool any = false;
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) break;
        any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        if (text_.size() < kLongestLine)
            text_ += static_cast<char>(c);
        else
            overlong_ = true;
    }
    // Reading the buffer directly sets no stream state, so the end is marked here.
    if (!any) in_.setstate(std::ios::eofbit);
    if (!text_.empty() && text_.back() == '\r') text_.pop_back();
    return any;
}

RecordingReader::Result RecordingReader::Next(Sample& s) {
    bool ended;
    while (ReadLine(ended)) {
        ++line_;
        if (line_ == 1 && text_.compare(0, 3, kByteOrderMark) == 0) text_.erase(0, 3);
        if (!header_) {
            if (overlong_ || text_ != kHeader) return BAD;
            header_ = true;
            continue;
        }
        if (text_.empty() && !overlong_) {
            // Empty lines are accepted only at the end; a later line that isn't empty makes the
            // first of them the error.
            if (emptySince_ == 0) emptySince_ = line_;
            continue;
        }
        if (emptySince_ != 0) {
            line_ = emptySince_;
            return BAD;
        }
        if (!overlong_ && ParseRecord(text_, s)) return RECORD;
        // A bad last line without a newline counts as a recording cut short, not as an error.
        if (ended) return BAD;
        cutShort_ = true;
        return END;
    }
    if (in_.bad()) return UNREADABLE;
    if (!header_) {
        line_ = 1;
        return BAD;
    }
    return END;
}

std::string RecordingReader::Problem(const std::string& name) const {
    const std::string where = name + ":" + std::to_string(line_) + ": ";
    if (!header_) return where + "no header " + kHeader;
    return where + "not a record of " + kHeader;
}
