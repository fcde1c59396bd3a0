/*
 * Reads a log line's time stamp as "YYYY-MM-DD hh:mm:ss" text. LineTime finds where the stamp can
 * begin after a file-open or connection prefix. ReadStamp recognizes the numeric and the
 * written-out forms, and Format checks the date and clock before writing them. Any part that does
 * not match gives nothing.
 */
#include "watch/LineTime.h"

#include <array>
#include <cstdio>

namespace tovra {

namespace {

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    // Fails without reading past text when fewer than count bytes remain.
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool EndsStamp(std::string_view text, std::size_t at) {
    // A stamp must end at the text's end or before a blank, CR or LF, so "01/14/06 20:13:05x" is
    // no stamp.
    return at == text.size() || text[at] == ' ' || text[at] == '\r' || text[at] == '\n';
}

int DaysIn(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2004 and 2000 are leap years; 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

std::optional<std::string> Format(int year, int month, int day, int hour, int minute, int second) {
    // The month is checked before DaysIn indexes its table with it. Digits reads only digits, so
    // no field is negative.
    if (month < 1 || month > 12 || day < 1 || day > DaysIn(year, month) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    char text[80]; // room for any int, as the compiler counts
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return std::string(text);
}

// HH:MM:SS at text[at].
bool Clock(std::string_view text, std::size_t at, int& hour, int& minute, int& second) {
    return at + 8 <= text.size() && Digits(text, at, 2, hour) && text[at + 2] == ':' &&
           Digits(text, at + 3, 2, minute) && text[at + 5] == ':' &&
           Digits(text, at + 6, 2, second);
}

// A time stamp at the very start of text.
std::optional<std::string> ReadStamp(std::string_view text) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (Digits(text, 0, 2, month) && text.size() > 6 && text[2] == '/' && Digits(text, 3, 2, day) &&
        text[5] == '/') {
        std::size_t at = 6;
        // The four-digit year is tried first. In "01/14/06 20:13:05", Digits at 6 fails on the
        // blank, so the two-digit form reads 06 as 2006 (and 70 as 1970).
        if (Digits(text, 6, 4, year) && text.size() > 10 && text[10] == ' ') {
            at = 11;
        } else if (Digits(text, 6, 2, year) && text.size() > 8 && text[8] == ' ') {
            year += year >= 70 ? 1900 : 2000;
            at = 9;
        } else {
            return std::nullopt;
        }
        if (!Clock(text, at, hour, minute, second) || !EndsStamp(text, at + 8)) {
            return std::nullopt;
        }
        return Format(year, month, day, hour, minute, second);
    }
    // Www Mmm DD HH:MM:SS YYYY
    static constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                              "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Fixed positions, as in "Sat Jan 14 20:13:05 2006": blanks at 3, 7, 10 and 19, the clock at
    // 11, and the year at 20 to 23.
    if (text.size() < 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' ||
        text[19] != ' ') {
        return std::nullopt;
    }
    bool weekday = false;
    for (const std::string_view name : kDays) {
        weekday = weekday || text.substr(0, 3) == name;
    }
    month = 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (text.substr(4, 3) == kMonths[i]) {
            month = static_cast<int>(i) + 1;
        }
    }
    // A blank at 8 pads a day below 10, as in "Feb  1", so the single digit at 9 is read.
    const bool dayRead = text[8] == ' ' ? Digits(text, 9, 1, day) : Digits(text, 8, 2, day);
    if (!weekday || month == 0 || !dayRead || !Clock(text, 11, hour, minute, second) ||
        !Digits(text, 20, 4, year) || !EndsStamp(text, 24)) {
        return std::nullopt;
    }
    return Format(year, month, day, hour, minute, second);
}

} // namespace

std::optional<std::string> LineTime(std::string_view line) {
    constexpr std::string_view kOpen = "Log: Log file open, ";
    if (line.starts_with(kOpen)) {
        return ReadStamp(line.substr(kOpen.size()));
    }
    for (const std::string_view prefix :
         {std::string_view("NetComeGo: Open "), std::string_view("NetComeGo: Close ")}) {
        if (!line.starts_with(prefix)) {
            continue;
        }
        // The map name comes first; the first stamp after its start counts.
        for (std::size_t at = prefix.size() + 1; at < line.size(); ++at) {
            if (line[at - 1] == ' ') {
                if (auto time = ReadStamp(line.substr(at))) {
                    return time;
                }
            }
        }
    }
    return std::nullopt;
}

} // namespace tovra
