// The corrupt-package report.
#include "reports/CorruptPackageReport.h"

#include "logs/PerFileLoop.h"
#include "reports/PackageTable.h"
#include "reports/ReportCommon.h"
#include "text/Text.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tovra {

namespace {

// The text of s after the first occurrence of label. Without the label, s only loses
// its first label.size() - 1 characters.
std::string_view After(std::string_view s, std::string_view label) {
    // Pos is 1-based, so Pos plus the label's length is where the value starts: in "xNames=5", Pos
    // is 2, 2 + 6 = 8, giving "5".
    return Sub(s, static_cast<long long>(Pos(s, label)) + static_cast<long long>(label.size()),
               s.size());
}

// The text of s before its first occurrence of c; empty when c is missing.
std::string_view Before(std::string_view s, char c) {
    // For "12 Imports", Pos(' ') is 3, so Sub takes 2 characters from the first: "12".
    return Sub(s, 1, static_cast<long long>(Pos(s, c)) - 1);
}

} // namespace

std::string NotAnIntegerMessage(std::string_view text) {
    std::string message = "'";
    message += text;
    message += "' is not a valid integer value";
    return message;
}

bool ParseCorruptPackageLine(DataStore& store, std::string_view line, std::string_view& badNumber) {
    // True lets the caller go on with the next line; only a bad number stops the run.
    if (Pos(line, kCorruptPackageMarker) == 0) {
        return true;
    }
    // Skip the tag and one blank, the player name and ", ", the address and ", ".
    std::string_view s = Sub(line, Pos(line, ']') + 2, line.size());
    s = Sub(s, Pos(s, ',') + 2, s.size());
    s = Sub(s, Pos(s, ',') + 2, s.size());
    s = After(s, "(Package ");
    const std::string_view package = Before(s, ')');

    DetailSet details{};
    // badNumber views bytes of line, so it stays valid only as long as the line's buffer does.
    const auto convert = [&](std::string_view text, std::int32_t& value) {
        if (TryParseWholeNumber(text, value)) {
            return true;
        }
        badNumber = text;
        return false;
    };
    s = After(s, "Names=");
    if (!convert(Before(s, ' '), details[0])) {
        return false;
    }
    // The K number sits between the "/" that follows Names and the next 'K', as in "/34K".
    s = After(s, "/");
    if (!convert(Before(s, 'K'), details[1])) {
        return false;
    }
    s = After(s, "Imports=");
    if (!convert(Before(s, ' '), details[2])) {
        return false;
    }
    s = After(s, "Exports=");
    if (!convert(Before(s, ' '), details[3])) {
        return false;
    }
    s = After(s, "Gen=");
    if (!convert(Before(s, ' '), details[4])) {
        return false;
    }
    s = After(s, "Lazy=");
    // Lazy runs to the end of the line, so the whole stripped rest is parsed, and a failure gives
    // -1 instead of ending the run.
    if (!TryParseWholeNumber(StripLineEnd(s), details[5])) {
        details[5] = -1;
    }
    // Reached only when all five numbers were converted, so a failing line changes nothing in the
    // table.
    AddPackageDetails(store, package, details);
    return true;
}

void AddPackageDetails(DataStore& store, std::string_view package, const DetailSet& details) {
    const int position = FindOrAddPackage(store, package);
    if (position < 0) {
        return;
    }
    if (store.PackageEntries.AddDetails(position, details) == Added::Full) {
        std::string key = store.PackageEntries[static_cast<std::size_t>(position)].PackageName;
        key += '\0';
        // The key is the package name, a NUL, then the set's raw bytes, so each left-out distinct
        // (package, set) pair counts once.
        char bytes[sizeof(DetailSet)];
        std::memcpy(bytes, details.data(), sizeof(bytes));
        key.append(bytes, sizeof(bytes));
        store.ReportDropped.Entries.insert(std::move(key));
    }
}

FileContent CorruptPackageReportContent(const DataStore& store, int count) {
    return RecordsContent(store.PackageEntries, count,
                          [](OutputFile& out, std::string& block, const PackageRecord& record) {
                              // Assigning replaces the previous record's text, so the one buffer
                              // is reused across records.
                              block = record.PackageName;
                              block += "\r\n";
                              for (const DetailSet& details : record.Details) {
                                  // The six numbers go on one line separated by single blanks, as
                                  // in "120 34 56 78 9 -1".
                                  for (std::size_t n = 0; n < details.size(); ++n) {
                                      if (n > 0) {
                                          block += ' ';
                                      }
                                      AppendInt(block, details[n]);
                                  }
                                  block += "\r\n";
                              }
                              block += "\r\n";
                              out.Write(block);
                          });
}

void ReportDroppedCorruptPackages(DataStore& store, Reporter& reporter) {
    const DroppedFindings& dropped = store.ReportDropped;
    ShowDroppedFindings(
        reporter, {{dropped.Records.size(), "package", "packages", kMaxPackages, "in one report"},
                   {dropped.Entries.size(), "detail set", "detail sets", kMaxPackageSlots,
                    "under one package"}});
}

} // namespace tovra
