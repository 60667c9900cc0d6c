#include "recording.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

const char kHeader[] = "time_s,sample,rate,beat";
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// Seconds with up to six decimals, as microseconds; false for anything else.
bool ParseTime(const char*& s, int64_t& us) {
    int64_t whole = 0;
    int digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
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
        if (n > int64_t{INT_MAX} + 1) return false;
    }
    if (digits == 0) return false;
    if (negative) n = -n;
    if (n > INT_MAX || n < INT_MIN) return false;
    v = static_cast<int>(n);
    return true;
}

// The four fields of a record, from s up to the first character after them.
bool ParseFields(const char*& s, Sample& r) {
    return ParseTime(s, r.us) && *s++ == ',' && ParseInt(s, r.sample) && *s++ == ',' &&
           ParseInt(s, r.rate) && *s++ == ',' && ParseInt(s, r.beat);
}

// A terminated text of length n.
bool ParseRecord(const char* text, size_t n, Sample& r) {
    const char* s = text;
    return ParseFields(s, r) && s == text + n;
}

}  // namespace

bool RecordingReader::ReadLine(bool& ended) {
    length_ = 0;
    line_ = text_;
    overlong_ = false;
    ended = false;
    bool any = false;
    for (;;) {
        if (head_ == tail_) {
            if (drained_) break;
            head_ = 0;
            tail_ = static_cast<size_t>(in_.rdbuf()->sgetn(block_, kBlock));
            block_[tail_] = '\0';
            if (tail_ == 0) {
                drained_ = true;
                break;
            }
        }
        const char* start = block_ + head_;
        const size_t left = tail_ - head_;
        const char* feed = static_cast<const char*>(memchr(start, '\n', left));
        const size_t n = feed != nullptr ? static_cast<size_t>(feed - start) : left;
        head_ += n;
        if (feed != nullptr) ++head_;
        // A whole line in the block is read where it is, its line feed after it.
        if (!any && feed != nullptr && n <= kLongestLine) {
            line_ = start;
            length_ = n;
            ended = true;
            any = true;
            break;
        }
        any = true;
        // A longer line is no record: reading stops there, so that a stream without line
        // feeds (/dev/zero) is refused at once instead of read for ever.
        const size_t room = kLongestLine - length_;
        if (n > room) {
            overlong_ = true;
            break;
        }
        memcpy(text_ + length_, start, n);
        length_ += n;
        if (feed != nullptr) {
            ended = true;
            break;
        }
    }
    if (!any) in_.setstate(std::ios::eofbit);
    if (length_ > 0 && line_[length_ - 1] == '\r') --length_;
    if (line_ == text_) text_[length_] = '\0';
    return any;
}

RecordingReader::Result RecordingReader::Next(Sample& s) {
    // Most lines are a whole record in the block, read where they stand without looking for
    // their end first. Anything else is read again below, as a line, from the same place.
    if (header_ && emptySince_ == 0 && head_ < tail_) {
        const char* start = block_ + head_;
        const char* end = start;
        if (ParseFields(end, s)) {
            // The line feed, or CR LF, whose CR counts in the line's length.
            const size_t feed = *end == '\n' ? 1 : *end == '\r' && end[1] == '\n' ? 2 : 0;
            if (feed > 0 && static_cast<size_t>(end - start) + feed - 1 <= kLongestLine) {
                head_ = static_cast<size_t>(end - block_) + feed;
                ++number_;
                return RECORD;
            }
        }
    }
    bool ended;
    while (ReadLine(ended)) {
        ++number_;
        const char* text = line_;
        size_t n = length_;
        if (number_ == 1 && n >= 3 && memcmp(text, kByteOrderMark, 3) == 0) {
            text += 3;
            n -= 3;
        }
        if (overlong_) return BAD;
        if (!header_) {
            if (n != sizeof kHeader - 1 || memcmp(text, kHeader, n) != 0) return BAD;
            header_ = true;
            continue;
        }
        if (n == 0) {
            if (emptySince_ == 0) emptySince_ = number_;
            continue;
        }
        if (emptySince_ != 0) {
            number_ = emptySince_;
            return BAD;
        }
        if (ParseRecord(text, n, s)) return RECORD;
        if (ended) return BAD;
        cutShort_ = true;
        return END;
    }
    if (in_.bad()) return UNREADABLE;
    if (!header_) {
        number_ = 1;
        return BAD;
    }
    return END;
}

std::string RecordingReader::Problem(const std::string& name) const {
    const std::string where = name + ":" + std::to_string(number_) + ": ";
    if (overlong_) return where + "line too long";
    if (!header_) return where + "no header " + kHeader;
    return where + "not a record of " + kHeader;
}

// The name is UTF-8, which std::filesystem turns into the system's own.
std::unique_ptr<std::istream> OpenRecording(const std::string& path, std::string& error) {
    const std::filesystem::path name = std::filesystem::u8path(path);
    std::error_code ec;
    errno = 0;
    if (std::filesystem::is_directory(name, ec)) errno = EISDIR;
    auto in = std::make_unique<std::ifstream>();
    if (errno != EISDIR) in->open(name, std::ios::binary);
    if (in->is_open()) return in;
    error = strerror(errno != 0 ? errno : ENOENT);
    return nullptr;
}
