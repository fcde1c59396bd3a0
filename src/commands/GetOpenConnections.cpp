#include "commands/GetOpenConnections.h"

#include "connections/OpenConnections.h"
#include "logs/PerFileLoop.h"
#include "platform/FileServices.h"
#include "text/Messages.h"

namespace tovra {

// The store is not used: the counts live in a table of their own, and the data the
// other commands gathered stays as it is.
CommandResult GetOpenConnections(DataStore&, Host& host) {
    const std::optional<std::string> serverLog = host.AskFileName(kServerLogRequest);
    if (!serverLog) {
        return {Outcome::Cancelled, {}};
    }
    return AskAndWrite(host, CountOpenConnections(host, *serverLog));
}

FirstStep CountOpenConnections(Reporter& reporter, const std::string& serverLog) {
    const auto table = std::make_shared<ConnectionTable>();
    {
        int error = 0;
        FileHandle file = OpenForReading(serverLog, &error);
        if (!file.IsValid()) {
            reporter.ShowFileError("Could not open log file.", kFileErrorCaption,
                                   SystemReason(error));
            return {Outcome::Ended, std::nullopt};
        }
        if (!SeekToStart(file.Get(), &error)) {
            file.Close();
            reporter.ShowFileError(kSeekFailure, kFileErrorCaption, SystemReason(error));
            return {Outcome::Ended, std::nullopt};
        }
        const bool complete = ForEachFileLine(
            file.Get(), serverLog, reporter, MarkerSet{kOpenConnectionMarker},
            [&](std::string_view line) {
                return table->HandleLine(line) != ConnectionTable::Result::Full;
            },
            &error);
        if (reporter.Stop().StopRequested()) {
            return {Outcome::Stopped, std::nullopt};
        }
        if (error != 0) {
            // A server log that cannot be read to its end is reported like one that
            // cannot be opened: a count of part of it is no count.
            file.Close();
            reporter.ShowFileError("Could not open log file.", kFileErrorCaption,
                                   SystemReason(error));
            return {Outcome::Ended, std::nullopt};
        }
        if (!complete) {
            file.Close();
            reporter.ShowMessage("Too many Users, ending parse routine", "Error", Buttons::Ok);
        }
    }

    if (table->Count() == 0) {
        reporter.ShowMessage(kNoNetComeGoLines, "Error Message");
        return {Outcome::Ended, std::nullopt};
    }
    table->Sort();
    return {Outcome::NoOutput, ReportOutput(kStorageFileTitle, kStorageFileFilter, kStorageFileExt,
                                            StorageFileContent(table))};
}

} // namespace tovra
