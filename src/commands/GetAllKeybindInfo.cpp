#include "commands/GetAllKeybindInfo.h"

#include "commands/CommandSkeleton.h"
#include "reports/KeybindReport.h"
#include "text/Messages.h"

namespace tovra {

FirstStep GetAllKeybindInfoFirstStep(DataStore& store, Reporter& reporter,
                                     const std::string& logDirectory) {
    return RunLogCommand(
        store, reporter, logDirectory, RunStart::ClearAll, kCouldNotOpenZakmLog,
        MarkerSet{kKeybindMarker},
        [&] {
            ResetKeybindTable(store);
            reporter.SetProgressPosition(Progress::Sort, 0);
        },
        KeybindLines(store, kKeybindMarker),
        [&](bool) {
            ReportDroppedKeybinds(store, reporter);
            return FirstStep{Outcome::NoOutput,
                             ReportOutput(kSavePackageInfo, kPackageFilter, kPackageExt,
                                          KeybindReportContent(store, store.KeybindEntryCount()))};
        });
}

CommandResult GetAllKeybindInfo(DataStore& store, Host& host, const std::string& logDirectory) {
    return AskAndWrite(host, GetAllKeybindInfoFirstStep(store, host, logDirectory));
}

} // namespace tovra
