#include "commands/CommandSkeleton.h"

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
    Release(store.LogFiles);
    Release(store.PackageEntries);
    Release(store.ActorEntries);
    Release(store.KeybindEntries);
    store.PlayerIdx.Clear();
    store.ReportIdx.Clear();

    host.SetProgressPosition(Bar::ProgressBar1, 0);
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    host.SetStatusText(StatusBox::M_FileCount, "");

    store.PlayerCount = 0;
    Release(store.ImportedCheaters);

    host.SetStatusText(StatusBox::E_LogDirectory, store.LogDirectory);
    host.SetStatusText(StatusBox::M_CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.SetStatusText(StatusBox::M_Total_IPAddresses, IntToStr(store.PlayerCount));

    return CountLogFiles(store, host) >= 0;
}

int StartRunOverImportedData(DataStore& store, Host& host) {
    host.SetProgressPosition(Bar::ProgressBar1, 0);
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    host.SetStatusText(StatusBox::M_FileCount, "");
    ResetParseRunCounts(store);
    return CountLogFiles(store, host);
}

} // namespace tovra
