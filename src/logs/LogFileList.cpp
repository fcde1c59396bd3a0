/*
 * Builds the sorted, capped list of log files for a run over the logs. HasLogExtension filters
 * directory names and LogFileNameLess orders them. CountLogFiles writes the full paths to
 * store.LogFiles and reports their count. StartRunOverImportedData resets progress and the last
 * run's counts before calling it.
 */
#include "logs/LogFileList.h"

#include "platform/FileServices.h"
#include "text/Messages.h"
#include "text/Text.h"

#include <algorithm>

namespace tovra {

bool HasLogExtension(std::string_view name) {
    // A bare ".log" of four bytes passes; mixed case such as ".Log" does not.
    if (name.size() < 4) {
        return false;
    }
    const std::string_view last = name.substr(name.size() - 4);
    return last == ".log" || last == ".LOG";
}

bool LogFileNameLess(std::string_view a, std::string_view b) {
    // Only ASCII a to z is upper-cased; other bytes compare as unsigned values.
    const auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A')
                                      : static_cast<unsigned char>(c);
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char ua = upper(a[i]);
        const unsigned char ub = upper(b[i]);
        if (ua != ub) {
            return ua < ub;
        }
    }
    // When one name is a prefix of the other, ignoring case, the shorter comes first: "ab" before
    // "ABC".
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    // Names equal but for case fall back to byte order, "A.log" before "a.log", so distinct names
    // never tie.
    return a < b;
}

int CountLogFiles(DataStore& store, Reporter& reporter, const std::string& logDirectory) {
    std::vector<DirEntry> entries;
    std::vector<std::string> names;
    int error = 0;
    const bool listed = ListDirectory(logDirectory, entries, &error);
    if (listed) {
        for (DirEntry& entry : entries) {
            // Entries with any attribute bit outside faAnyFile are skipped.
            if ((entry.Attributes & ~faAnyFile) != 0) {
                continue;
            }
            if (entry.Name == "." || entry.Name == "..") {
                continue;
            }
            if (HasLogExtension(entry.Name)) {
                names.push_back(std::move(entry.Name));
            }
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return LogFileNameLess(a, b); });

    // The cap applies after sorting, so the same first names are kept on every run.
    const std::size_t kept = std::min<std::size_t>(names.size(), kMaxLogFiles);
    store.LogFiles.clear();
    store.LogFiles.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        // The path is a plain concatenation, so logDirectory must end in a separator or be empty.
        store.LogFiles.push_back(logDirectory + names[i]);
    }
    // The count is shown even when listing failed; the list is then empty and shows 0.
    const int found = store.LogFileCount();
    reporter.Show(Shown::LogFileCount, IntToStr(found));
    // A directory that is not there is empty, as before; one that is there but cannot
    // be listed is an error.
    if (!listed && !IsMissingDirectoryError(error)) {
        reporter.ShowFileError(std::string(kDirectoryFailure) +
                                   (logDirectory.empty() ? std::string(".") : logDirectory),
                               "File Error", SystemReason(error));
        return -1;
    }
    if (names.size() > kept) {
        reporter.ShowMessage(IntToStr(static_cast<long long>(names.size() - kept)) +
                                 " log files were left out: only the first " +
                                 IntToStr(kMaxLogFiles) + " log files of a directory are read.",
                             "Error");
    }
    return found;
}

int StartRunOverImportedData(DataStore& store, Reporter& reporter,
                             const std::string& logDirectory) {
    // Progress and the shown count are cleared before listing, so a failed listing leaves no stale
    // values.
    reporter.SetProgressPosition(Progress::Files, 0);
    reporter.SetProgressPosition(Progress::Sort, 0);
    reporter.Show(Shown::LogFileCount, "");
    ResetParseRunCounts(store);
    return CountLogFiles(store, reporter, logDirectory);
}

} // namespace tovra
