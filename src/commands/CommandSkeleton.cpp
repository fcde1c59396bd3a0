#include "commands/CommandSkeleton.h"

#include "logs/LogFileList.h"

namespace tovra {

int StartRunOverImportedData(DataStore& store, Host& host, const std::string& logDirectory) {
    host.SetProgressPosition(Progress::Files, 0);
    host.SetProgressPosition(Progress::Sort, 0);
    host.Show(Shown::LogFileCount, "");
    ResetParseRunCounts(store);
    return CountLogFiles(store, host, logDirectory);
}

} // namespace tovra
