#include "commands/CommandSkeleton.h"

#include "logs/LogFileList.h"

namespace tovra {

int StartRunOverImportedData(DataStore& store, Host& host) {
    host.SetProgressPosition(Progress::Files, 0);
    host.SetProgressPosition(Progress::Sort, 0);
    host.Show(Shown::LogFileCount, "");
    ResetParseRunCounts(store);
    return CountLogFiles(store, host);
}

} // namespace tovra
