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

// Empties a list and gives its memory back.
template <class List> void Release(List& list) {
    List().swap(list);
}

} // namespace

bool ClearAllData(DataStore& store, Host& host) {
    store.Players.Clear();
    store.Cheaters.Clear();
    store.PendingCheater = NEWCHEATERDATA{};
    store.PendingBlockFields = 0;
    Release(store.LogFiles);
    store.PackageEntries.Clear();
    store.ActorEntries.Clear();
    store.KeybindEntries.Clear();
    store.ReportDropped.Clear();

    host.SetProgressPosition(Bar::ProgressBar1, 0);
    host.SetProgressPosition(Bar::ProgressBar2, 0);
    host.SetStatusText(StatusBox::M_FileCount, "");

    store.ImportedCheaters.Clear();

    host.SetStatusText(StatusBox::E_LogDirectory, store.LogDirectory);
    host.SetStatusText(StatusBox::M_CheaterCount, IntToStr(store.ImportedCheaterCount()));
    host.SetStatusText(StatusBox::M_Total_IPAddresses, IntToStr(store.PlayerCount()));

    return CountLogFiles(store, host) >= 0;
}

void ClearData1Click(DataStore& store, Host& host) {
    ClearAllData(store, host);
}

void ResetParseRunCounts(DataStore& store) {
    store.Players.DropAdded();
    store.Cheaters.Clear();
    store.PendingCheater = NEWCHEATERDATA{};
    store.PendingBlockFields = 0;
}

} // namespace tovra
