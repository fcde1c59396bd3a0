#include "commands/ClearAllData.h"

#include "logs/LogFileList.h"
#include "text/Text.h"

namespace tovra {

namespace {

// Empties a table and gives its memory back, so that a large run does not keep
// hundreds of megabytes after it is cleared.
template <class Table> void Release(Table& table) {
    Table().swap(table);
}

} // namespace

bool ClearAllData(DataStore& store, Host& host) {
    Release(store.Players);
    Release(store.Cheaters);
    store.PendingCheater = NEWCHEATERDATA{};
    store.PendingBlockFields = 0;
    Release(store.LogFiles);
    Release(store.PackageEntries);
    Release(store.ActorEntries);
    Release(store.KeybindEntries);
    store.PlayerIdx.Clear();
    store.ReportIdx.Clear();

    host.SetProgressPosition(Progress::Files, 0);
    host.SetProgressPosition(Progress::Sort, 0);
    host.Show(Shown::LogFileCount, "");

    store.PlayerCount = 0;
    Release(store.ImportedCheaters);

    host.Show(Shown::LogDirectory, store.LogDirectory);
    host.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.Show(Shown::PlayerCount, IntToStr(store.PlayerCount));

    return CountLogFiles(store, host) >= 0;
}

} // namespace tovra
