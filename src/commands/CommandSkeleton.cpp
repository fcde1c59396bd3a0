#include "commands/CommandSkeleton.h"

#include "logs/LogFileList.h"
#include "text/Text.h"

namespace tovra {

int StartRunOverImportedData(DataStore& store, Reporter& reporter,
                             const std::string& logDirectory) {
    reporter.SetProgressPosition(Progress::Files, 0);
    reporter.SetProgressPosition(Progress::Sort, 0);
    reporter.Show(Shown::LogFileCount, "");
    ResetParseRunCounts(store);
    return CountLogFiles(store, reporter, logDirectory);
}

void DropStoppedRun(DataStore& store, Reporter& reporter, RunStart start) {
    if (start == RunStart::KeepImported) {
        ResetParseRunCounts(store);
        reporter.Show(Shown::PlayerCount, IntToStr(store.PlayerCount()));
        reporter.Show(Shown::CheaterCount, IntToStr(store.ImportedCheaterCount()));
    }
}

} // namespace tovra
