#include "store/DataStore.h"

#include "logs/LogFileList.h"
#include "text/Text.h"

namespace tovra {

DataStore::DataStore() {
    ExistingPlayersDialog.Name = "ExistingPlayersDialog";
    ExistingPlayersDialog.DialogKind = FileDialog::Kind::Open;
    FileSaveDlg.Name = "FileSaveDlg";
    FileSaveDlg.DialogKind = FileDialog::Kind::Save;
    FileSelectorDlg.Name = "FileSelectorDlg";
    FileSelectorDlg.DialogKind = FileDialog::Kind::Save;
}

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

void ClearData1Click(DataStore& store, Host& host) {
    ClearAllData(store, host);
}

void ResetParseRunCounts(DataStore& store) {
    if (store.NewPlayerCount() > 0) {
        auto& byValue = store.PlayerIdx.PlayersByValue;
        for (auto it = byValue.begin(); it != byValue.end();) {
            std::vector<int>& positions = it->second;
            while (!positions.empty() && positions.back() >= store.PlayerCount) {
                positions.pop_back();
            }
            it = positions.empty() ? byValue.erase(it) : std::next(it);
        }
        store.Players.resize(static_cast<std::size_t>(store.PlayerCount));
    }
    store.Cheaters.clear();
    store.PlayerIdx.CheaterKeys.clear();
    store.PendingCheater = NEWCHEATERDATA{};
    store.PendingBlockFields = 0;
}

} // namespace tovra
