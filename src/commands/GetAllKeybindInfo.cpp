#include "commands/GetAllKeybindInfo.h"

#include "commands/CommandSkeleton.h"
#include "reports/KeybindReport.h"

namespace tovra {

FirstStep GetAllKeybindInfoFirstStep(DataStore& store, Host& host) {
    return RunLogCommand(
        store, host, RunStart::ClearAll, kZakmOpenFailure, MarkerSet{kKeybindMarker},
        [&] {
            ResetKeybindTable(store);
            host.SetProgressPosition(Progress::Sort, 0);
        },
        [&](std::string_view line) { ParseKeybindLine(store, line, kKeybindMarker); },
        [&](bool) {
            ReportDroppedKeybinds(store, host);
            return FirstStep{Outcome::NoOutput,
                             KeybindReportOutput(store, store.KeybindEntryCount())};
        });
}

CommandResult GetAllKeybindInfo(DataStore& store, Host& host) {
    return AskAndWrite(host, GetAllKeybindInfoFirstStep(store, host));
}

} // namespace tovra
