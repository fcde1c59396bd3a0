#include "commands/GetCheatKeybindInfo.h"

#include "commands/CommandSkeleton.h"
#include "reports/KeybindReport.h"
#include "text/Messages.h"

namespace tovra {

FirstStep GetCheatKeybindInfoFirstStep(DataStore& store, Reporter& reporter,
                                       const std::string& logDirectory) {
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, kCouldNotOpenZakmLog,
        MarkerSet{kCheatKeybindMarker},
        [&] {
            ResetKeybindTable(store);
            reporter.SetProgressPosition(Progress::Sort, 0);
        },
        KeybindLines(store, kCheatKeybindMarker),
        [&](bool) {
            ReportDroppedKeybinds(store, reporter);
            return FirstStep{Outcome::NoOutput,
                             ReportOutput(kSavePackageInfo, kPackageFilter, kPackageExt,
                                          KeybindReportContent(store, store.KeybindEntryCount()))};
        });
}

CommandResult GetCheatKeybindInfo(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetCheatKeybindInfoFirstStep(store, host, logDirectory));
}

} // namespace tovra
