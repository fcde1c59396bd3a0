/*
 * Parses netrc text into entries and picks the one for a host and user. Tokens splits the bytes
 * into words and quoted texts and drops comments. ParseNetrc starts an entry at each "machine" or
 * "default" and fills login and password into the latest one. FindNetrcEntry prefers a named
 * machine over a default entry.
 */
#include "remote/Netrc.h"

namespace tovra::remote {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads the netrc's tokens: runs of non-space bytes, or a double-quoted text with
// backslash escapes. A "#" at the start of a token comments out the rest of its line.
class Tokens {
  public:
    explicit Tokens(std::string_view bytes) : bytes_(bytes) {}

    // Skips white space and whole comment lines first; a "#" starts a comment only at the start of
    // a token, so "pa#ss" stays one token.
    std::optional<std::string> Next() {
        for (;;) {
            while (pos_ < bytes_.size() && IsSpace(bytes_[pos_])) {
                ++pos_;
            }
            if (pos_ >= bytes_.size()) {
                return std::nullopt;
            }
            if (bytes_[pos_] != '#') {
                break;
            }
            while (pos_ < bytes_.size() && bytes_[pos_] != '\n') {
                ++pos_;
            }
        }
        std::string token;
        if (bytes_[pos_] == '"') {
            ++pos_;
            while (pos_ < bytes_.size() && bytes_[pos_] != '"') {
                // A backslash takes the next byte as it is: "pa\"ss" gives pa"ss; a backslash that
                // is the very last byte is kept itself.
                if (bytes_[pos_] == '\\' && pos_ + 1 < bytes_.size()) {
                    ++pos_;
                }
                token.push_back(bytes_[pos_++]);
            }
            // An unclosed quote takes the rest of the bytes as the token.
            if (pos_ < bytes_.size()) {
                ++pos_; // the closing quote
            }
            return token;
        }
        while (pos_ < bytes_.size() && !IsSpace(bytes_[pos_])) {
            token.push_back(bytes_[pos_++]);
        }
        return token;
    }

    // Skips a macro definition: its lines up to an empty line.
    void SkipMacro() {
        // Drops the rest of the macdef line first, so nothing after the macro's name on that line
        // is read as a token.
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n') {
            ++pos_;
        }
        // Each turn looks at the line after the '\n' at pos_; a line that is empty or only "\r"
        // ends the macro with pos_ on its closing '\n'. Without an empty line the macro runs to
        // the end of the bytes.
        while (pos_ < bytes_.size()) {
            const std::size_t end = bytes_.find('\n', pos_ + 1);
            const std::size_t lineStart = pos_ + 1;
            const std::size_t lineEnd = end == std::string_view::npos ? bytes_.size() : end;
            std::string_view line = bytes_.substr(lineStart, lineEnd - lineStart);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            pos_ = lineEnd;
            if (line.empty()) {
                return;
            }
        }
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Folds only ASCII letters, so bytes of 0x80 and above must match exactly: "FTP.Host" equals
// "ftp.host".
bool SameHost(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        x = (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
        y = (y >= 'A' && y <= 'Z') ? static_cast<char>(y - 'A' + 'a') : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<NetrcEntry> ParseNetrc(std::string_view bytes) {
    std::vector<NetrcEntry> entries;
    Tokens tokens(bytes);
    // current is set to entries.back() right after each push_back, so growing the vector never
    // leaves it dangling.
    NetrcEntry* current = nullptr;
    while (std::optional<std::string> token = tokens.Next()) {
        if (*token == "machine") {
            std::optional<std::string> name = tokens.Next();
            // A keyword without its value at the end of the text ends parsing; the entries read so
            // far are kept.
            if (!name) {
                break;
            }
            // HasPassword tells an empty password given as "" apart from none given.
            entries.push_back(NetrcEntry{*name, {}, {}, false});
            current = &entries.back();
        } else if (*token == "default") {
            entries.push_back(NetrcEntry{});
            current = &entries.back();
        } else if (*token == "login" || *token == "password" || *token == "account" ||
                   *token == "port") {
            std::optional<std::string> value = tokens.Next();
            if (!value) {
                break;
            }
            // A value given before any machine or default, or after a macdef, is read and dropped.
            if (current == nullptr) {
                continue;
            }
            if (*token == "login") {
                current->Login = *value;
            } else if (*token == "password") {
                current->Password = *value;
                current->HasPassword = true;
            }
        } else if (*token == "macdef") {
            tokens.Next(); // its name
            tokens.SkipMacro();
            // After a macro no entry is current until the next machine or default.
            current = nullptr;
        }
        // Anything else is skipped on its own.
    }
    return entries;
}

std::optional<NetrcEntry> FindNetrcEntry(const std::vector<NetrcEntry>& entries,
                                         std::string_view host, std::string_view user) {
    // An empty user or an entry without a login fits; otherwise the login must equal the user
    // exactly, case included.
    auto fits = [&](const NetrcEntry& entry) {
        return user.empty() || entry.Login.empty() || entry.Login == user;
    };
    // The first fitting machine entry wins; default entries are looked at only when none fits.
    for (const NetrcEntry& entry : entries) {
        if (!entry.Machine.empty() && SameHost(entry.Machine, host) && fits(entry)) {
            return entry;
        }
    }
    for (const NetrcEntry& entry : entries) {
        if (entry.Machine.empty() && fits(entry)) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace tovra::remote
