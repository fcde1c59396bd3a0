#include "text/TimeStamp.h"

#include "text/Text.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace tovra {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// count digits at text[at...]; -1 when any is missing.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (!IsDigit(c)) {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool Valid(const LocalTime& t) {
    return t.Year >= 1 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 &&
           t.Day <= DaysIn(t.Year, t.Month) && t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 &&
           t.Minute <= 59 && t.Second >= 0 && t.Second <= 59;
}

bool EndsAt(std::string_view text, std::size_t at) {
    return at == text.size() || text[at] == ' ' || text[at] == '\r' || text[at] == '\n';
}

// "HH:MM:SS" at text[at...].
bool ReadClock(std::string_view text, std::size_t at, LocalTime& t) {
    if (at + 8 > text.size() || text[at + 2] != ':' || text[at + 5] != ':') {
        return false;
    }
    t.Hour = Digits(text, at, 2);
    t.Minute = Digits(text, at + 3, 2);
    t.Second = Digits(text, at + 6, 2);
    return t.Hour >= 0 && t.Minute >= 0 && t.Second >= 0;
}

// MM/DD/YY HH:MM:SS or MM/DD/YYYY HH:MM:SS
std::optional<LocalTime> ReadNumeric(std::string_view text) {
    LocalTime t;
    if (text.size() < 17 || text[2] != '/' || text[5] != '/') {
        return std::nullopt;
    }
    t.Month = Digits(text, 0, 2);
    t.Day = Digits(text, 3, 2);
    std::size_t at = 6;
    if (const int four = Digits(text, at, 4); four >= 0 && EndsAt(text, at + 4)) {
        t.Year = four;
        at += 4;
    } else if (const int two = Digits(text, at, 2); two >= 0) {
        t.Year = two >= 70 ? 1900 + two : 2000 + two;
        at += 2;
    } else {
        return std::nullopt;
    }
    if (t.Month < 0 || t.Day < 0 || at >= text.size() || text[at] != ' ' ||
        !ReadClock(text, at + 1, t) || !EndsAt(text, at + 9) || !Valid(t)) {
        return std::nullopt;
    }
    return t;
}

int IndexOf(std::string_view word, std::string_view names) {
    for (std::size_t i = 0; i + 3 <= names.size(); i += 3) {
        if (names.substr(i, 3) == word) {
            return static_cast<int>(i / 3);
        }
    }
    return -1;
}

// Www Mmm DD HH:MM:SS YYYY
std::optional<LocalTime> ReadWritten(std::string_view text) {
    if (text.size() < 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' ||
        text[19] != ' ') {
        return std::nullopt;
    }
    if (IndexOf(text.substr(0, 3), "SunMonTueWedThuFriSat") < 0) {
        return std::nullopt;
    }
    LocalTime t;
    t.Month = IndexOf(text.substr(4, 3), "JanFebMarAprMayJunJulAugSepOctNovDec") + 1;
    if (t.Month == 0) {
        return std::nullopt;
    }
    if (text[8] == ' ') {
        t.Day = Digits(text, 9, 1);
    } else {
        t.Day = Digits(text, 8, 2);
    }
    t.Year = Digits(text, 20, 4);
    if (t.Day < 0 || t.Year < 0 || !ReadClock(text, 11, t) || !EndsAt(text, 24) || !Valid(t)) {
        return std::nullopt;
    }
    return t;
}

} // namespace

std::int64_t LocalTime::Key() const {
    return ((((static_cast<std::int64_t>(Year) * 100 + Month) * 100 + Day) * 100 + Hour) * 100 +
            Minute) *
               100 +
           Second;
}

LocalTime LocalTime::FromKey(std::int64_t key) {
    LocalTime t;
    t.Second = static_cast<int>(key % 100);
    key /= 100;
    t.Minute = static_cast<int>(key % 100);
    key /= 100;
    t.Hour = static_cast<int>(key % 100);
    key /= 100;
    t.Day = static_cast<int>(key % 100);
    key /= 100;
    t.Month = static_cast<int>(key % 100);
    t.Year = static_cast<int>(key / 100);
    return t;
}

std::optional<LocalTime> ReadTimeStamp(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    return IsDigit(text[0]) ? ReadNumeric(text) : ReadWritten(text);
}

std::optional<LocalTime> LineTimeStamp(std::string_view line) {
    constexpr std::string_view kOpen = "Log: Log file open, ";
    constexpr std::string_view kNetOpen = "NetComeGo: Open ";
    constexpr std::string_view kNetClose = "NetComeGo: Close ";
    // The bytes the search back for these lines tests (TimeStamp.h).
    static_assert(kOpen[0] == kTimeFirstBytes[0] && kOpen[kTimeTellingAt] == kTimeTellingBytes[0]);
    static_assert(kNetOpen[0] == kTimeFirstBytes[1] &&
                  kNetOpen[kTimeTellingAt] == kTimeTellingBytes[1] &&
                  kNetClose.starts_with(kNetOpen.substr(0, kTimeTellingAt + 1)));
    static_assert(kNetOpen.size() == kTimeShortestLine && kNetClose.size() > kTimeShortestLine &&
                  kOpen.size() > kTimeShortestLine);
    if (line.starts_with(kOpen)) {
        return ReadTimeStamp(line.substr(kOpen.size()));
    }
    std::string_view rest;
    if (line.starts_with(kNetOpen)) {
        rest = line.substr(kNetOpen.size());
    } else if (line.starts_with(kNetClose)) {
        rest = line.substr(kNetClose.size());
    } else {
        return std::nullopt;
    }
    // The map name comes first and may hold blanks: the stamp is the first text after
    // a blank that reads as one.
    if (auto time = ReadTimeStamp(rest)) {
        return time;
    }
    for (std::size_t at = rest.find(' '); at != std::string_view::npos;
         at = rest.find(' ', at + 1)) {
        if (auto time = ReadTimeStamp(rest.substr(at + 1))) {
            return time;
        }
    }
    return std::nullopt;
}

namespace {

// The clock "HH:MM:SS" at text as hhmmss, or -1 when it is none.
std::int64_t ClockKey(const char* text) {
    const auto digit = [text](std::size_t at) { return static_cast<unsigned>(text[at] - '0'); };
    if (text[2] != ':' || text[5] != ':') {
        return -1;
    }
    const unsigned h1 = digit(0), h0 = digit(1), m1 = digit(3), m0 = digit(4), s1 = digit(6),
                   s0 = digit(7);
    // A byte below '0' wraps around to a large value: every test below fails for it.
    if (h0 > 9 || m0 > 9 || s0 > 9 || h1 > 2 || m1 > 5 || s1 > 5 || (h1 == 2 && h0 > 3)) {
        return -1;
    }
    return static_cast<std::int64_t>(((h1 * 10 + h0) * 100 + m1 * 10 + m0) * 100 + s1 * 10 + s0);
}

} // namespace

namespace {

// ReadTimeStamp of [at, at + size), the text up to its line's end and perhaps more
// lines (a stamp ends before an LF); out of the way of the reading of a stamp with the
// date of the one before.
[[gnu::noinline]] std::optional<LocalTime> ReadNewStamp(const char* at, std::size_t size) {
    return ReadTimeStamp(std::string_view(at, size));
}

std::uint64_t Word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

} // namespace

// Inline in Key, the one caller: most stamps take the first branch.
[[gnu::always_inline]] inline std::int64_t LineTimeReader::StampAt(const char* at, const char* to) {
    const auto size = static_cast<std::size_t>(to - at);
    // A stamp with the date of the one before: every byte but those of its clock is the
    // same, so what ReadTimeStamp would make of them is known; the clock and the byte
    // after the stamp remain.
    if (length_ != 0 && size > length_) {
        bool same = Word(at) == Word(stamp_);
        if (size >= 24) {
            // The date's bytes 8 to 15 are those before the clock (it begins at 9 or 11),
            // and 16 to 23 those after it (the year of the written form, at 19).
            const std::uint64_t middle = (std::uint64_t{1} << (8 * (clockAt_ - 8))) - 1;
            const std::uint64_t last = length_ == 24 ? ~std::uint64_t{0} << 24 : 0;
            same = same && ((Word(at + 8) ^ Word(stamp_ + 8)) & middle) == 0 &&
                   ((Word(at + 16) ^ Word(stamp_ + 16)) & last) == 0;
        } else {
            for (std::size_t i = 8; same && i < clockAt_; ++i) {
                same = at[i] == stamp_[i];
            }
            for (std::size_t i = clockAt_ + 8; same && i < length_; ++i) {
                same = at[i] == stamp_[i];
            }
        }
        const char end = at[length_];
        if (same && (end == ' ' || end == '\r' || end == '\n')) {
            if (const std::int64_t clock = ClockKey(at + clockAt_); clock >= 0) {
                return dateKey_ + clock;
            }
            return 0; // the date of a stamp read, a clock no stamp has
        }
    }
    // Every form is 17 bytes or more, and has its '/' or first blank where tested here
    // (a map name before the stamp goes no further).
    if (size < 17 || (IsDigit(at[0]) ? at[2] != '/' : at[3] != ' ')) {
        return 0;
    }
    const std::optional<LocalTime> time = ReadNewStamp(at, size);
    if (!time) {
        return 0;
    }
    // MM/DD/YY, MM/DD/YYYY (a digit where the two-digit form has its blank) or the
    // written form, each followed by its clock.
    length_ = IsDigit(at[0]) ? (IsDigit(at[8]) ? 19 : 17) : 24;
    clockAt_ = IsDigit(at[0]) ? length_ - 8 : 11;
    std::memcpy(stamp_, at, length_);
    const std::int64_t key = time->Key();
    dateKey_ =
        key - (static_cast<std::int64_t>(time->Hour) * 100 + time->Minute) * 100 - time->Second;
    return key;
}

std::int64_t LineTimeReader::Key(const char* line, const char* to) {
    constexpr std::string_view kOpen = "Log: Log file open, ";
    constexpr std::string_view kNetOpen = "NetComeGo: Open ";
    constexpr std::string_view kNetClose = "NetComeGo: Close ";
    // None of these texts holds an LF: a line shorter than one of them differs from it
    // at its LF, and the bytes after it are never compared.
    const auto size = static_cast<std::size_t>(to - line);
    if (size < kTimeShortestLine) {
        return 0;
    }
    if (std::memcmp(line, kOpen.data(), 8) == 0) {
        return size >= kOpen.size() && std::memcmp(line, kOpen.data(), kOpen.size()) == 0
                   ? StampAt(line + kOpen.size(), to)
                   : 0;
    }
    const char* at = nullptr;
    if (std::memcmp(line, kNetOpen.data(), kNetOpen.size()) == 0) {
        at = line + kNetOpen.size();
    } else if (size >= kNetClose.size() &&
               std::memcmp(line, kNetClose.data(), kNetClose.size()) == 0) {
        at = line + kNetClose.size();
    } else {
        return 0;
    }
    // The map name comes first and may hold blanks: the stamp is the first text after
    // a blank that reads as one.
    for (;;) {
        if (const std::int64_t key = StampAt(at, to)) {
            return key;
        }
        at = FindFirstOf(at, to, ' ', '\n');
        if (at == to || *at == '\n') {
            return 0;
        }
        ++at;
    }
}

std::string FormatTime(const LocalTime& t) {
    std::string text = "0000-00-00 00:00:00";
    const auto put = [&text](std::size_t at, int value, int width) {
        value = value < 0 ? 0 : value;
        for (int i = width - 1; i >= 0; --i) {
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, t.Year, 4);
    put(5, t.Month, 2);
    put(8, t.Day, 2);
    put(11, t.Hour, 2);
    put(14, t.Minute, 2);
    put(17, t.Second, 2);
    return text;
}

std::string FormatIsoTime(const LocalTime& t) {
    std::string text = FormatTime(t);
    text[10] = 'T';
    return text;
}

std::optional<LocalTime> ParseIsoTime(std::string_view text) {
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T') {
        return std::nullopt;
    }
    LocalTime t;
    t.Year = Digits(text, 0, 4);
    t.Month = Digits(text, 5, 2);
    t.Day = Digits(text, 8, 2);
    if (t.Year < 0 || t.Month < 0 || t.Day < 0 || !ReadClock(text, 11, t) || !Valid(t)) {
        return std::nullopt;
    }
    return t;
}

} // namespace tovra
