#include "commands/CommandSkeleton.h"

#include "logs/LogFileList.h"

namespace tovra {

int StartRunOverImportedData(DataStore& store, Reporter& reporter,
                             const std::string& logDirectory) {
    reporter.SetProgressPosition(Progress::Files, 0);
    reporter.SetProgressPosition(Progress::Sort, 0);
    reporter.Show(Shown::LogFileCount, "");
    ResetParseRunCounts(store);
    return CountLogFiles(store, reporter, logDirectory);
}

} // namespace tovra
