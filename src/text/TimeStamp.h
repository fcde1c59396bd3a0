// The time stamps a server writes into its log: the opening line ("Log: Log file
// open, ") and every connection line ("NetComeGo: Open ", "NetComeGo: Close ").
// A time is the server's local time as written; it carries no time zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

struct LocalTime {
    int Year = 0;
    int Month = 0; // 1 to 12
    int Day = 0;   // 1 to the month's last day
    int Hour = 0;
    int Minute = 0;
    int Second = 0;

    // One number that orders times as the calendar does: YYYYMMDDhhmmss.
    std::int64_t Key() const;
    static LocalTime FromKey(std::int64_t key);
    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// The time stamp at the very start of text, in one of the forms
//   MM/DD/YY HH:MM:SS        (years 70-99 are 19xx, 00-69 20xx)
//   MM/DD/YYYY HH:MM:SS
//   Www Mmm DD HH:MM:SS YYYY (a day below 10 padded with a blank: "Feb  1")
// followed by the end of text, a blank, CR or LF. Nothing for anything else, an
// impossible date (02/30/06) or time (24:00:00) included.
std::optional<LocalTime> ReadTimeStamp(std::string_view text);

// The time a log line sets, when it is a line that carries one: "Log: Log file open, "
// followed by a time stamp, or "NetComeGo: Open " / "NetComeGo: Close " followed by a
// map name and a time stamp (the first one after the map name's start). Both kinds
// must begin the line. A line that holds neither, or whose stamp cannot be read, sets
// nothing.
std::optional<LocalTime> LineTimeStamp(std::string_view line);

// LineTimeStamp for the lines of a log read one after the other, as a key
// (LocalTime::Key(), 0 for none). The date of the stamp read last is kept: a stamp with
// the same date (the same bytes but for its clock) is read by its clock alone.
class LineTimeReader {
  public:
    // The time set by the line that begins at line and ends with the first LF of
    // [line, to) (or at to): the bytes after that LF are never read as the line's.
    std::int64_t Key(const char* line, const char* to);

  private:
    // ReadTimeStamp of the text from at to its line's end, as a key.
    std::int64_t StampAt(const char* at, const char* to);

    // The bytes of the stamp read last, its length (0: none yet), where its clock
    // ("HH:MM:SS") begins, and the key of its date at midnight.
    char stamp_[24] = {};
    std::size_t length_ = 0;
    std::size_t clockAt_ = 0;
    std::int64_t dateKey_ = 0;
};

// The first bytes of the texts LineTimeStamp reads: a search for the lines that may set
// a time need only read those that begin with one of them.
inline constexpr char kTimeFirstBytes[2] = {'L', 'N'};
// Their bytes at kTimeTellingAt, in the same order ("Log: Log", "NetComeGo"): the byte
// that tells them from the common lines that begin alike ("Log: Game engine tick",
// "Log: Purging garbage", "Login: ").
inline constexpr std::size_t kTimeTellingAt = 5;
inline constexpr char kTimeTellingBytes[2] = {'L', 'm'};

// True when the line begins with one of the texts LineTimeStamp reads; cheap: most
// lines are told apart by their first 8 bytes, compared at once.
inline constexpr std::size_t kTimeShortestLine = 16; // "NetComeGo: Open "
inline bool MayCarryTime(std::string_view line) {
    if (line.size() < kTimeShortestLine) {
        return false; // shorter than the shortest of them
    }
    if (std::memcmp(line.data(), "Log: Log", 8) == 0) {
        return line.starts_with("Log: Log file open, ");
    }
    return std::memcmp(line.data(), "NetComeG", 8) == 0 &&
           (line.starts_with("NetComeGo: Open ") || line.starts_with("NetComeGo: Close "));
}

// "2006-01-14 20:13:05", as people read it.
std::string FormatTime(const LocalTime& time);
// "2006-01-14T20:13:05", as documents and the history keep it.
std::string FormatIsoTime(const LocalTime& time);
// The inverse of FormatIsoTime; nothing for any other text.
std::optional<LocalTime> ParseIsoTime(std::string_view text);

} // namespace tovra
