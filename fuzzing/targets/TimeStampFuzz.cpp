// The time-stamp reader over arbitrary lines. Checked: a time it reads is a real date
// and time of day, reads back from its ISO form, and comes only from a line the cheap
// test lets through; the same bytes as a bare stamp never read as another time. The
// reader of a log's stamps, fed the lines in order with the bytes after each, gives
// each line the time it has alone, whatever the stamps it kept from the lines before.
#include "FuzzSupport.h"
#include "FuzzTargets.h"

#include "text/TimeStamp.h"

#include <algorithm>
#include <string>

namespace tovra::fuzz {

int FuzzTimeStamp(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const std::string_view prefix :
         {"", "Log: Log file open, ", "NetComeGo: Open DM ", "NetComeGo: Close "}) {
        const std::string line = std::string(prefix) + std::string(bytes);
        const auto time = LineTimeStamp(line);
        if (!time) {
            continue;
        }
        FUZZ_CHECK(MayCarryTime(line));
        FUZZ_CHECK(time->Month >= 1 && time->Month <= 12 && time->Day >= 1 && time->Day <= 31);
        FUZZ_CHECK(time->Hour >= 0 && time->Hour <= 23 && time->Minute >= 0 && time->Minute <= 59 &&
                   time->Second >= 0 && time->Second <= 59);
        const auto back = ParseIsoTime(FormatIsoTime(*time));
        FUZZ_CHECK(back.has_value());
        FUZZ_CHECK(*back == *time);
        FUZZ_CHECK(LocalTime::FromKey(time->Key()) == *time);
    }
    for (const std::string_view prefix : {"Log: Log file open, ", "NetComeGo: Close DM "}) {
        std::string text;
        for (std::size_t at = 0; at <= bytes.size();) {
            const std::size_t lf = std::min(bytes.find('\n', at), bytes.size());
            text.append(prefix).append(bytes.substr(at, lf - at)).push_back('\n');
            at = lf + 1;
        }
        LineTimeReader reader;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t next = text.find('\n', at) + 1;
            const auto time = LineTimeStamp(std::string_view(text).substr(at, next - at));
            FUZZ_CHECK(reader.Key(text.data() + at, text.data() + text.size()) ==
                       (time ? time->Key() : 0));
            at = next;
        }
    }
    if (const auto stamp = ReadTimeStamp(bytes)) {
        FUZZ_CHECK(LineTimeStamp("Log: Log file open, " + std::string(bytes)) == stamp);
    }
    return 0;
}

} // namespace tovra::fuzz
