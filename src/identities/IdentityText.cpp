/*
 * Turns identities into UTF-8 text for people and for spreadsheets, converting every name, address
 * and finding from Cp1252 before it is joined. ShownName adds a note to a name whose role keeps it
 * from linking. DescribeIdentity builds on ShownName and ShownFinding to write a report of an
 * identity's addresses with their names, then its findings, then the names that link its
 * addresses. IdentitiesCsv writes one row per address of each chosen identity, quoting fields
 * through CsvField and adding first and last sightings when an evidence index is given.
 */
#include "identities/IdentityText.h"

#include "identities/Cp1252.h"

namespace tovra {

namespace {

// The address padded to a column, so that the names of the lines stand one below the
// other.
void AppendPadded(std::string& out, const std::string& text, std::size_t width) {
    out += text;
    out.append(text.size() < width ? width - text.size() : 1, ' ');
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            joined += separator;
        }
        joined += parts[i];
    }
    return joined;
}

std::string Addresses(std::size_t count) {
    // Only a count of exactly 1 is singular, so 0 gives "0 addresses".
    return std::to_string(count) + (count == 1 ? " address" : " addresses");
}

} // namespace

std::string ShownName(const Identities& identities, int name) {
    std::string shown = Cp1252ToUtf8(identities.NameText(name));
    const auto spread = static_cast<std::size_t>(identities.Spread(name));
    // Only the three roles that keep a name from linking get a note, with the name's spread as the
    // count; Own and Links names are shown bare.
    switch (identities.Role(name)) {
    case NameRole::Common:
        shown += " (common name: " + Addresses(spread) + ")";
        break;
    case NameRole::TooWidespread:
        shown += " (too widespread to link here: " + Addresses(spread) + ")";
        break;
    case NameRole::TooFew:
        shown += " (seen from too few of the addresses it would join: " + Addresses(spread) + ")";
        break;
    case NameRole::Own:
    case NameRole::Links:
        break;
    }
    return shown;
}

std::string ShownNamesOf(const Identities& identities, int address) {
    std::vector<std::string> names;
    for (const int name : identities.NamesOf(address)) {
        names.push_back(ShownName(identities, name));
    }
    return Join(names, ", ");
}

std::string ShownFinding(const Identities& identities, int finding) {
    // The finding is used as an index into Findings() with no range check, so it must be a valid
    // index.
    const Finding& f = identities.Findings()[static_cast<std::size_t>(finding)];
    return Cp1252ToUtf8(f.Name) + ": " + Cp1252ToUtf8(f.CheatType) +
           (f.Imported ? " (imported)" : " (found)");
}

std::string DescribeIdentity(const Identities& identities, int identity) {
    const std::span<const int> addresses = identities.AddressesOfIdentity(identity);
    // Identities are indexes from 0 but are shown numbered from 1, so index 1 reads "Identity 2".
    std::string out = "Identity " + std::to_string(identity + 1) + ": " +
                      Addresses(addresses.size()) +
                      (identities.Flagged(identity) ? ", flagged" : "") + "\n";
    constexpr std::size_t kColumn = 18;
    for (const int address : addresses) {
        out += "  ";
        AppendPadded(out, Cp1252ToUtf8(identities.AddressText(address)), kColumn);
        out += ShownNamesOf(identities, address);
        out += '\n';
    }
    for (const int finding : identities.FindingsOfIdentity(identity)) {
        const Finding& f = identities.Findings()[static_cast<std::size_t>(finding)];
        out += "  finding ";
        // The address column of a finding line is 16 wide, after the word "finding ".
        AppendPadded(out, Cp1252ToUtf8(identities.AddressText(f.Address)), 16);
        out += ShownFinding(identities, finding);
        out += '\n';
    }
    // Each linking name lists every address it is seen from, with no ShownName note.
    for (const int name : identities.LinkingNamesOf(identity)) {
        std::vector<std::string> linked;
        for (const int address : identities.AddressesOf(name)) {
            linked.push_back(Cp1252ToUtf8(identities.AddressText(address)));
        }
        out += "  linked by " + Cp1252ToUtf8(identities.NameText(name)) + " (" +
               Addresses(linked.size()) + "): " + Join(linked, ", ") + "\n";
    }
    return out;
}

std::string CsvField(std::string_view text) {
    // A field with none of comma, quote, CR or LF passes unchanged; otherwise it is wrapped in
    // quotes and each quote doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string IdentitiesCsv(const Identities& identities, const std::vector<int>& which,
                          const EvidenceIndex* evidence) {
    // The header gains the two sighting columns only when an evidence index is given, so the
    // header and every row keep the same number of fields.
    std::string out = evidence != nullptr
                          ? "identity,address,names,findings,first_seen,last_seen\r\n"
                          : "identity,address,names,findings\r\n";
    for (const int identity : which) {
        // The identity number repeats on every row of its addresses; an identity with no addresses
        // writes no row.
        const std::string number = std::to_string(identity + 1);
        for (const int address : identities.AddressesOfIdentity(identity)) {
            std::vector<std::string> names;
            for (const int name : identities.NamesOf(address)) {
                names.push_back(Cp1252ToUtf8(identities.NameText(name)));
            }
            std::vector<std::string> findings;
            for (const int finding : identities.FindingsOf(address)) {
                findings.push_back(ShownFinding(identities, finding));
            }
            out += number + "," + CsvField(Cp1252ToUtf8(identities.AddressText(address))) + "," +
                   CsvField(Join(names, "; ")) + "," + CsvField(Join(findings, "; "));
            if (evidence != nullptr) {
                const std::optional<SightingSpan> span =
                    evidence->AddressSpan(identities.AddressText(address));
                const auto shown = [](const Evidence* e) {
                    return e == nullptr ? std::string() : Cp1252ToUtf8(ShownEvidence(*e));
                };
                // Appended piece by piece: GCC 12 sees a false overlap in "," + string.
                out += ',';
                out += CsvField(shown(span ? &span->First : nullptr));
                out += ',';
                out += CsvField(shown(span ? &span->Last : nullptr));
            }
            out += "\r\n";
        }
    }
    return out;
}

} // namespace tovra
