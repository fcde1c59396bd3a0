// "Import Player List File": reads a player list file back into the tables.
#pragma once

#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

void ImportPlayerListFile1Click(DataStore& store, Host& host);

} // namespace tovra
