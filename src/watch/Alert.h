// What the watch raises: a flagged player connecting (join), or a new cheater finding,
// and its two written forms, one line each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

struct Alert {
    enum class Kind { Join, Finding };
    // How a joining player's address came to the flagged identity.
    enum class Match { None, Address, Name };
    struct Flag {
        std::string Address;
        std::string Name; // bytes as the log wrote them
        std::string Type; // without its line end
    };

    Kind What = Kind::Join;
    // The line's time: "2006-01-15 20:13:05" (the last time stamp of its file at or
    // before it), none when the file had none yet.
    std::optional<std::string> Time;
    std::string Address;
    std::string Name; // bytes as the log wrote them
    int Identity = 0; // numbered from 1, as `who` numbers it
    Match Matched = Match::None;
    std::vector<Flag> FlaggedBy; // the identity's findings
    std::string File;            // the log file's name
    std::uint64_t Line = 0;      // counted from 1
    std::uint64_t Offset = 0;    // of the line's first byte in the file ("Show in Log")
};

// One line for people, in UTF-8, ending in LF:
// "2006-01-15 20:13:05  JOIN  Kilo2  192.168.1.20  identity 3 by address, flagged:
// Aimbot - UTPureMenu  Server-2006-01-15.log:7" ("FINDING" and "identity 3, flagged:"
// for a finding; "-" for a line without a time).
std::string AlertText(const Alert& alert);

// One JSON object in UTF-8 on one line, ending in LF:
// {"kind":"join"|"finding","time":S|null,"address":S,"name":S,"identity":N,
// "matched":"address"|"name"|null,"flagged_by":[{"address":S,"name":S,"type":S}],
// "file":S,"line":N}, the time as "2006-01-15T20:13:05".
std::string AlertJson(const Alert& alert);

// text as a JSON string, quotes included, Windows-1252 bytes converted to UTF-8.
std::string JsonString(std::string_view text);

} // namespace tovra
