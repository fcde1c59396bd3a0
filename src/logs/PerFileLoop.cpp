#include "logs/PerFileLoop.h"

#include "logs/LineReader.h"
#include "platform/FileServices.h"

#include <string>

namespace tovra {

bool RunPerFileLoop(DataStore& store, Host& host, std::string_view openFailureText,
                    LineSink& sink) {
    host.FocusMainWindow();
    host.SetProgressStep(Bar::ProgressBar1, 1);
    host.SetProgressRange(Bar::ProgressBar1, 0, store.LogFileCount());
    host.SetProgressPosition(Bar::ProgressBar1, 0);

    // Copied: a handler may not change the list, but the loop must not depend on it.
    const std::vector<std::string> files = store.LogFiles;
    for (const std::string& path : files) {
        host.StepProgress(Bar::ProgressBar1);
        FileHandle file = OpenExclusive(path, OpenMode::ReadWrite);
        if (!file.IsValid()) {
            host.ShowMessage(std::string(openFailureText) + path, kFileErrorCaption);
            continue;
        }
        if (!SeekToStart(file.Get())) {
            file.Close();
            host.ShowMessage(kSeekFailure, kFileErrorCaption);
            continue;
        }
        LineReader reader(file.Get());
        std::string_view line;
        for (;;) {
            host.ProcessMessages();
            if (!reader.Next(line)) {
                break;
            }
            if (!sink.OnLine(line)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace tovra
