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

bool ClearAllData(DataStore& store, Host& host, const std::string& logDirectory) {
    store.Players.Clear();
    store.Cheaters.Clear();
    store.PendingCheater = NEWCHEATERDATA{};
    store.PendingBlockFields = 0;
    Release(store.LogFiles);
    store.PackageEntries.Clear();
    store.ActorEntries.Clear();
    store.KeybindEntries.Clear();
    store.ReportDropped.Clear();

    host.SetProgressPosition(Progress::Files, 0);
    host.SetProgressPosition(Progress::Sort, 0);
    host.Show(Shown::LogFileCount, "");

    store.ImportedCheaters.Clear();

    host.Show(Shown::LogDirectory, logDirectory);
    host.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));

    return CountLogFiles(store, host, logDirectory) >= 0;
}

} // namespace tovra
