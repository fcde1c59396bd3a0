/*
 * Reads the per-user servers.ini. ParseServerProfiles walks the bytes line by line, skips blank
 * and comment lines, and builds one profile per bracketed section from its logs, dir and webadmin
 * keys. It refuses the whole file at the first bad line, naming that line. FindServerProfile reads
 * at most 1 MiB from a path such as ServerProfilesPath gives, parses all of it and returns the
 * profile whose name matches exactly. The logs address is only checked with ParseRemoteUrl; the
 * text is kept as written.
 */
#include "remote/ServerProfiles.h"

#include "platform/FileServices.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "remote/RemoteUrl.h"

namespace tovra::remote {

namespace {

// Spaces and tabs go from both ends, but a carriage return only from the end, so a file with CRLF
// line ends reads like one with LF ends.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Only ASCII A-Z change, so "LOGS" and "Logs" both become "logs"; other bytes stay as they are.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

} // namespace

ProfilesResult ParseServerProfiles(std::string_view bytes) {
    ProfilesResult result;
    // Clearing the profiles gathered so far means a refused file yields only the error, never a
    // partial list.
    auto refuse = [&](int line, const std::string& why) {
        result.Profiles.clear();
        result.Error = "line " + std::to_string(line) + ": " + why;
        return result;
    };
    // Points into result.Profiles; it is set again right after each push_back, since a push_back
    // may move the elements.
    ServerProfile* current = nullptr;
    // Reset at each new section, so each key may appear once per section.
    bool haveLogs = false, haveDir = false, haveWebAdmin = false;
    // Counts every line, blank and comment ones included, so an error names the line as it stands
    // in the file.
    int number = 0;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view raw = bytes.substr(0, end);
        // A last line without a newline has end == npos and takes all that remains, e.g. "a\nb"
        // gives "a", then "b".
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
        ++number;
        const std::string_view line = Trim(raw);
        // Only a ';' or '#' that opens the trimmed line makes a comment; one later in a value
        // stays part of the value.
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                return refuse(number, "a section's name ends with \"]\"");
            }
            // The name is trimmed, so "[ main ]" gives "main"; duplicates are then compared
            // exactly, case included.
            const std::string_view name = Trim(line.substr(1, line.size() - 2));
            if (name.empty()) {
                return refuse(number, "a section needs a name");
            }
            for (const ServerProfile& profile : result.Profiles) {
                if (profile.Name == name) {
                    return refuse(number,
                                  "the server \"" + std::string(name) + "\" is given twice");
                }
            }
            result.Profiles.push_back(ServerProfile{std::string(name), {}, {}, {}});
            current = &result.Profiles.back();
            haveLogs = haveDir = haveWebAdmin = false;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            return refuse(number, "expected \"[server]\" or \"key = value\"");
        }
        const std::string key = Lower(Trim(line.substr(0, eq)));
        const std::string_view value = Trim(line.substr(eq + 1));
        // Checked before the section and key checks, so "Password = x" is refused even above the
        // first section or as an unknown key.
        if (key.find("pass") != std::string::npos || key == "pwd" || key == "secret") {
            return refuse(number, "a password has no place in this file (anyone who can read "
                                  "it would have it): put it in ~/.netrc or in the environment "
                                  "variable TOVRA_PASSWORD, or type it when asked");
        }
        if (current == nullptr) {
            return refuse(number, "\"" + key + "\" comes before any [server] section");
        }
        bool* given = key == "logs"       ? &haveLogs
                      : key == "dir"      ? &haveDir
                      : key == "webadmin" ? &haveWebAdmin
                                          : nullptr;
        if (given == nullptr) {
            return refuse(number, "unknown key \"" + key + "\" (logs, dir, webadmin)");
        }
        if (*given) {
            return refuse(number, "\"" + key + "\" is given twice for the server \"" +
                                      current->Name + "\"");
        }
        if (value.empty()) {
            return refuse(number, "\"" + key + "\" has no value");
        }
        *given = true;
        if (key == "logs") {
            // The parsed address is thrown away; only its acceptance matters here.
            const UrlResult url = ParseRemoteUrl(value);
            if (!url.Url) {
                return refuse(number, "logs: " + url.Error);
            }
            current->Logs = std::string(value);
        } else if (key == "dir") {
            current->Dir = std::string(value);
        } else {
            if (value.find('@') != std::string_view::npos &&
                value.find(':', value.find("://") + 3) < value.find('@')) {
                return refuse(number, "webadmin: the address holds a password; put it in "
                                      "~/.netrc or TOVRA_PASSWORD");
            }
            current->WebAdmin = std::string(value);
        }
    }
    return result;
}

std::string ServerProfilesPath() {
    const std::string folder = UserConfigFolder();
    // An empty path leads FindServerProfile to report that no home folder is known.
    return folder.empty() ? std::string() : folder + "/tovra/servers.ini";
}

ProfileLookup FindServerProfile(const std::string& path, std::string_view name) {
    if (path.empty()) {
        return {std::nullopt, "no folder for servers.ini is known (no home folder)"};
    }
    std::string bytes;
    int error = 0;
    // At most 1 << 20 bytes are read; on failure error holds the system code that SystemReason
    // turns into text.
    switch (ReadWholeFile(path, std::size_t{1} << 20, bytes, &error)) {
    case ReadWhole::Read:
        break;
    case ReadWhole::TooLarge:
        return {std::nullopt, path + ": larger than 1 MiB"};
    case ReadWhole::Failed:
        return {std::nullopt, path + ": " + SystemReason(error)};
    }
    // The whole file is parsed even for one profile, so a bad line in any section fails every
    // lookup.
    ProfilesResult parsed = ParseServerProfiles(bytes);
    if (!parsed.Error.empty()) {
        return {std::nullopt, path + ": " + parsed.Error};
    }
    for (ServerProfile& profile : parsed.Profiles) {
        if (profile.Name == name) {
            // Moving is possible because parsed is local and dropped on return.
            return {std::move(profile), {}};
        }
    }
    return {std::nullopt, path + ": no server \"" + std::string(name) + "\""};
}

} // namespace tovra::remote
