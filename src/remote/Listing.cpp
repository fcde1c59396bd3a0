/*
 * Turns FTP directory listings into RemoteEntry lists and checks remote names. ParseMlsd and
 * ParseList split the text into lines with ForEachLine and parse each line. A line that cannot be
 * parsed is dropped without any report. List lines are read in the Unix ls form or the DOS form,
 * chosen by the line's first character. Fields are cut off the front of a string_view with
 * TakeField, and NameAfter takes what follows as the name. HasLogExtension and UnsafeNameReason
 * judge a name once it is parsed.
 */
#include "remote/Listing.h"

#include <charconv>

namespace tovra::remote {

namespace {

// ASCII-only lowering, independent of the locale; bytes outside A to Z are left as they are.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The whole text must be decimal digits: "", "12k", "-1" or a number past the uint64 range gives
// nullopt.
std::optional<std::uint64_t> ToSize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Calls each(line) for every line of listing (CR LF or LF ends), lines past
// kMaxListingLine skipped.
template <typename Each> void ForEachLine(std::string_view listing, Each each) {
    // The last line counts even without a newline; "a\r\n\r\nb" calls each with "a" and "b",
    // because empty lines are skipped.
    while (!listing.empty()) {
        const std::size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && line.size() <= kMaxListingLine) {
            each(line);
        }
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next blank-separated field of rest, taken off its front with the blanks after it.
std::string_view TakeField(std::string_view& rest) {
    while (!rest.empty() && IsBlank(rest.front())) {
        rest.remove_prefix(1);
    }
    std::size_t end = 0;
    while (end < rest.size() && !IsBlank(rest[end])) {
        ++end;
    }
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    return field;
}

// The name after the last field: the blank that separates them is not part of it, any
// further ones are.
std::string_view NameAfter(std::string_view rest) {
    if (!rest.empty() && IsBlank(rest.front())) {
        rest.remove_prefix(1);
    }
    return rest;
}

std::optional<RemoteEntry> ParseUnixLine(std::string_view line) {
    std::string_view rest = line;
    const std::string_view mode = TakeField(rest);
    // A mode such as "-rw-r--r--" has ten characters; anything shorter is not an ls line.
    if (mode.size() < 10) {
        return std::nullopt;
    }
    TakeField(rest); // links
    TakeField(rest); // owner
    // Some servers leave out the group: the size then stands in the group's place, and
    // the month (no number) after it.
    const std::string_view second = TakeField(rest);
    const std::string_view third = TakeField(rest);
    std::optional<std::uint64_t> size;
    std::string_view month;
    // Without a group, "-rw-r--r-- 1 ann 1234 Dec 14 13:05 a.log" gives a numeric second field and
    // a non-numeric third, so the size is 1234 and the month is Dec; with a group, the size is the
    // third field.
    if (ToSize(second) && !ToSize(third)) {
        size = ToSize(second);
        month = third;
    } else {
        size = ToSize(third);
        month = TakeField(rest);
    }
    if (!size) {
        return std::nullopt;
    }
    const std::string_view day = TakeField(rest);
    const std::string_view yearOrTime = TakeField(rest);
    // An empty rest means the line ends at the year or time and has no name.
    if (month.empty() || day.empty() || yearOrTime.empty() || rest.empty()) {
        return std::nullopt;
    }
    std::string_view name = NameAfter(rest);
    // For a symbolic link only the part before " -> " is kept; the entry is not a file, since only
    // a mode starting with '-' sets IsFile.
    if (mode.front() == 'l') {
        if (const std::size_t arrow = name.find(" -> "); arrow != std::string_view::npos) {
            name = name.substr(0, arrow);
        }
    }
    if (name.empty()) {
        return std::nullopt;
    }
    RemoteEntry entry;
    entry.Name = std::string(name);
    entry.Size = *size;
    // The time is kept as text: the month, the day and the year or time, joined by single spaces.
    entry.Time = std::string(month) + " " + std::string(day) + " " + std::string(yearOrTime);
    entry.IsFile = mode.front() == '-';
    return entry;
}

// "12-14-26  01:05PM       1234 name" or "<DIR>" in the size's place.
std::optional<RemoteEntry> ParseDosLine(std::string_view line) {
    std::string_view rest = line;
    const std::string_view date = TakeField(rest);
    const std::string_view time = TakeField(rest);
    const std::string_view sizeText = TakeField(rest);
    // The size field is taken before the check, so rest must still hold a name after it; the date
    // must have '-' or '/' as its third character.
    if (date.size() < 8 || (date[2] != '-' && date[2] != '/') || time.empty() || rest.empty()) {
        return std::nullopt;
    }
    // Unlike the Unix form, every leading blank is dropped from the name; inner and trailing ones
    // stay.
    std::string_view name = rest;
    while (!name.empty() && IsBlank(name.front())) {
        name.remove_prefix(1);
    }
    if (name.empty()) {
        return std::nullopt;
    }
    RemoteEntry entry;
    entry.Name = std::string(name);
    entry.Time = std::string(date) + " " + std::string(time);
    // A directory keeps the default Size; any other non-numeric size rejects the line.
    if (sizeText == "<DIR>") {
        entry.IsFile = false;
    } else {
        const std::optional<std::uint64_t> size = ToSize(sizeText);
        if (!size) {
            return std::nullopt;
        }
        entry.Size = *size;
        entry.IsFile = true;
    }
    return entry;
}

} // namespace

// Everything after the first space is the name, spaces included. Facts without '=' are skipped,
// and the fact names are matched without regard to case. Any type other than "file" (dir, cdir,
// pdir...) marks the entry as not a file. A file must have a size that parses, while a directory
// needs none.
std::optional<RemoteEntry> ParseMlsdLine(std::string_view line) {
    // "fact=value;fact=value; name": the facts end at the first space.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 >= line.size()) {
        return std::nullopt;
    }
    std::string_view facts = line.substr(0, space);
    RemoteEntry entry;
    entry.Name = std::string(line.substr(space + 1));
    bool haveType = false, haveSize = false;
    while (!facts.empty()) {
        const std::size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        facts.remove_prefix(end == std::string_view::npos ? facts.size() : end + 1);
        const std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view name = fact.substr(0, eq);
        const std::string_view value = fact.substr(eq + 1);
        if (EqualsNoCase(name, "type")) {
            haveType = true;
            entry.IsFile = EqualsNoCase(value, "file");
        } else if (EqualsNoCase(name, "size")) {
            if (const std::optional<std::uint64_t> size = ToSize(value)) {
                entry.Size = *size;
                haveSize = true;
            }
        } else if (EqualsNoCase(name, "modify")) {
            entry.Time = std::string(value);
        }
    }
    if (!haveType || (entry.IsFile && !haveSize)) {
        return std::nullopt;
    }
    return entry;
}

// A leading digit means the DOS form ("12-14-26 ..."); anything else is tried as an ls line.
std::optional<RemoteEntry> ParseListLine(std::string_view line) {
    if (line.empty()) {
        return std::nullopt;
    }
    if (line.front() >= '0' && line.front() <= '9') {
        return ParseDosLine(line);
    }
    return ParseUnixLine(line);
}

std::vector<RemoteEntry> ParseMlsd(std::string_view listing) {
    std::vector<RemoteEntry> entries;
    ForEachLine(listing, [&](std::string_view line) {
        if (std::optional<RemoteEntry> entry = ParseMlsdLine(line)) {
            entries.push_back(std::move(*entry));
        }
    });
    return entries;
}

std::vector<RemoteEntry> ParseList(std::string_view listing) {
    std::vector<RemoteEntry> entries;
    ForEachLine(listing, [&](std::string_view line) {
        if (std::optional<RemoteEntry> entry = ParseListLine(line)) {
            entries.push_back(std::move(*entry));
        }
    });
    return entries;
}

bool HasLogExtension(std::string_view name) {
    // The name must be longer than ".log" itself: "a.LOG" qualifies, ".log" does not.
    return name.size() > 4 && EqualsNoCase(name.substr(name.size() - 4), ".log");
}

// An empty result means no reason was found; the checks run in order and the first that applies is
// returned.
std::string UnsafeNameReason(std::string_view name) {
    if (name.empty() || name == "." || name == "..") {
        return "it names no file of its own";
    }
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') {
            return "it holds a path separator";
        }
        if (byte < 0x20 || byte == 0x7F) {
            return "it holds a control character";
        }
    }
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return "it starts with a drive";
    }
    return {};
}

} // namespace tovra::remote
