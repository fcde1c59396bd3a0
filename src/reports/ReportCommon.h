// What the server-tool reports share: the save dialog's titles, filter and extension,
// the fields that every tagged line of the package-checking tool starts with, and the message that
// tells the admin what did not fit.
#pragma once

#include "output/SaveFile.h"
#include "platform/FileServices.h"
#include "platform/Host.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

inline constexpr std::string_view kSavePackageInfo = "Save Package Info";
inline constexpr std::string_view kSavePackageDetails = "Save Package Details";
inline constexpr std::string_view kPackageFilter = "Package Files (*.pkg)|*.PKG";
inline constexpr std::string_view kPackageExt = ".pkg";

// The fields of a line "<tag> <name>, <address>:<port>, <rest>": the text two
// characters after the first "]" of the line (even when that "]" stands before the
// tag) up to the first ","; the next field up to its first ":" (the port dropped);
// and everything from two characters after the next "," on, with the line end.
// Missing separators are not errors: Pos gives 0 and Sub decides what a field becomes.
struct TaggedLine {
    std::string_view Name;
    std::string_view Address;
    std::string_view Rest;
};

TaggedLine SplitTaggedLine(std::string_view line);

// Writes one block of a report of pairs: the heading and CR LF, then every pair as the
// name, a blank, the address and "; " on one line, then CR LF CR LF.
void WritePairBlock(OutputFile& out, std::string& block, std::string_view heading,
                    const std::vector<std::string_view>& names,
                    const std::vector<std::string_view>& ips);

// The content of a report: the first count records of table (never more than it holds),
// each written by writeRecord(out, block, record); block is a buffer the records share,
// so that a large report does not allocate one per record. The content reads table when
// it is written, not before.
template <class Table, class WriteRecord>
FileContent RecordsContent(const Table& table, int count, WriteRecord writeRecord) {
    const std::size_t records =
        std::min(static_cast<std::size_t>(std::max(count, 0)), table.size());
    return [&table, records, writeRecord](OutputFile& out) {
        std::string block;
        for (std::size_t i = 0; i < records; ++i) {
            writeRecord(out, block, table[i]);
        }
    };
}

// One kind of finding that did not fit, for ShowDroppedFindings.
struct DroppedPart {
    std::size_t Count;
    std::string_view Singular; // "package"
    std::string_view Plural;   // "packages"
    int Limit;                 // how many fit
    std::string_view Where;    // "in one report", "under one package"
};

// When any count is above 0, shows one message (caption "Error") that says how many
// findings of each kind were left out of the report; otherwise nothing.
void ShowDroppedFindings(Reporter& reporter, std::initializer_list<DroppedPart> parts);

} // namespace tovra
