#include "commands/GetOpenConnections.h"

#include "connections/OpenConnections.h"
#include "logs/PerFileLoop.h"
#include "platform/FileServices.h"
#include <cerrno>

namespace tovra {

CommandResult CheckOpens1Click(DataStore& store, Host& host) {
    FileDialog& input = store.FileSelectorDlg;
    input.DefaultExt = "log";
    input.Title = "Select the Server Log File to parse";
    input.Filter = "Log files (*.log)|*.LOG";
    input.PromptCreate = false;
    if (!host.ExecuteDialog(input)) {
        return {Outcome::Cancelled, {}};
    }

    ConnectionTable table;
    {
        int error = 0;
        FileHandle file = OpenForReading(input.FileName, &error);
        if (!file.IsValid()) {
            host.ShowFileError("Could not open log file.", kFileErrorCaption, SystemReason(error));
            return {Outcome::Ended, {}};
        }
        if (!SeekToStart(file.Get())) {
            error = errno;
            file.Close();
            host.ShowFileError(kSeekFailure, kFileErrorCaption, SystemReason(error));
            return {Outcome::Ended, {}};
        }
        const bool complete = ForEachFileLine(
            file.Get(), host, MarkerSet{kOpenConnectionMarker},
            [&](std::string_view line) {
                return table.HandleLine(line) != ConnectionTable::Result::Full;
            },
            &error);
        if (error != 0) {
            // A server log that cannot be read to its end is reported like one that
            // cannot be opened: a count of part of it is no count.
            file.Close();
            host.ShowFileError("Could not open log file.", kFileErrorCaption, SystemReason(error));
            return {Outcome::Ended, {}};
        }
        if (!complete) {
            file.Close();
            host.ShowMessage("Too many Users, ending parse routine", "Error", Buttons::Ok);
        }
    }

    if (table.Count() == 0) {
        host.ShowMessage(kNoNetComeGoLines, "Error Message");
        return {Outcome::Ended, {}};
    }
    host.ProcessMessages();
    table.Sort();
    return WriteStorageFile(store, host, table);
}

} // namespace tovra
