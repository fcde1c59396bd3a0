// Every menu command, for the front ends: one header and one source file per command,
// named after its menu item (the table in README.md maps each to its file).
#pragma once

#include "commands/AllCheats.h"
#include "commands/ClearAllData.h"
#include "commands/CommandSkeleton.h"
#include "commands/CreateOffensivePlayerList.h"
#include "commands/GetAllKeybindInfo.h"
#include "commands/GetCheatKeybindInfo.h"
#include "commands/GetConsoleTimeouts.h"
#include "commands/GetCorruptPackages.h"
#include "commands/GetKnownCheatPackages.h"
#include "commands/GetOpenConnections.h"
#include "commands/GetPlayersWithUnknownPackages.h"
#include "commands/ImportPlayerListFile.h"
#include "commands/ParseLogFiles.h"
#include "commands/SaveImportedPlayerListData.h"
