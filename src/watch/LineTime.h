// The time of a log line: the last time stamp its file wrote at or before it, from the
// opening line ("Log: Log file open, ") and the connection lines ("NetComeGo: Open ",
// "NetComeGo: Close "). The server's local time as written, no time zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The time a line sets, as "2006-01-15 20:13:05": "Log: Log file open, " followed by a
// time stamp, or "NetComeGo: Open " / "NetComeGo: Close " followed by a map name and a
// time stamp, at the start of the line. The forms: MM/DD/YY HH:MM:SS (years 70-99 are
// 19xx, 00-69 20xx), MM/DD/YYYY HH:MM:SS and Www Mmm DD HH:MM:SS YYYY (a day below 10
// padded with a blank), each followed by the end of the line or a blank. Nothing for
// any other line or an impossible date or time.
std::optional<std::string> LineTime(std::string_view line);

} // namespace tovra
