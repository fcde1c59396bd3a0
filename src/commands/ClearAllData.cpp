#include "commands/ClearAllData.h"

#include "commands/CommandSkeleton.h"

namespace tovra {

void ClearData1Click(DataStore& store, Host& host) {
    ClearAllData(store, host);
}

} // namespace tovra
