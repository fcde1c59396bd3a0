#include "commands/ClearAllData.h"

#include "logs/LogFileList.h"
#include "text/Text.h"

namespace tovra {

namespace {

// Empties a list and gives its memory back, so that a large run does not keep
// hundreds of megabytes after it is cleared.
template <class List> void Release(List& list) {
    List().swap(list);
}

} // namespace

bool ClearAllData(DataStore& store, Reporter& reporter, const std::string& logDirectory) {
    store.Players.Clear();
    store.Cheaters.Clear();
    store.PendingCheater = CheaterRecord{};
    store.PendingBlockFields = 0;
    Release(store.LogFiles);
    store.PackageEntries.Clear();
    store.ActorEntries.Clear();
    store.KeybindEntries.Clear();
    store.ReportDropped.Clear();

    reporter.SetProgressPosition(Progress::Files, 0);
    reporter.SetProgressPosition(Progress::Sort, 0);
    reporter.Show(Shown::LogFileCount, "");

    store.ImportedCheaters.Clear();

    reporter.Show(Shown::LogDirectory, logDirectory);
    reporter.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    reporter.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));

    return CountLogFiles(store, reporter, logDirectory) >= 0;
}

} // namespace tovra
