// "Clear All Data".
#pragma once

#include "logs/SavePrompt.h"
#include "platform/Host.h"
#include "store/DataStore.h"

namespace tovra {

void ClearData1Click(DataStore& store, Host& host);

} // namespace tovra
