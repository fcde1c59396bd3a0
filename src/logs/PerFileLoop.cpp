#include "logs/PerFileLoop.h"

#include "logs/LineReader.h"
#include "logs/MarkedLineReader.h"
#include "platform/FileServices.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovra {

namespace {

LineLoop LoopFromEnvironment() {
    const char* value = std::getenv("TOVRA_LINE_LOOP");
    return value != nullptr && std::strcmp(value, "plain") == 0 ? LineLoop::Plain : LineLoop::Fast;
}

std::atomic<LineLoop> gLineLoop{LoopFromEnvironment()};
std::atomic<std::size_t> gBlockSize{0};

bool RunLoop(DataStore& store, Host& host, std::string_view openFailureText,
             const MarkerSet* markers, LineSink& sink) {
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
        if (!ReadFileLines(file.Get(), host, markers, sink)) {
            return false;
        }
    }
    return true;
}

} // namespace

void SetLineLoop(LineLoop loop, std::size_t blockSize) {
    gLineLoop = loop;
    gBlockSize = blockSize;
}

LineLoop CurrentLineLoop() {
    return gLineLoop;
}

bool ReadFileLines(int fd, Host& host, const MarkerSet* markers, LineSink& sink) {
    const std::size_t blockSize = gBlockSize.load();
    std::string_view line;
    if (markers == nullptr || gLineLoop == LineLoop::Plain) {
        LineReader reader(fd, blockSize == 0 ? LineReader::kDefaultBlockSize : blockSize);
        for (;;) {
            host.ProcessMessages();
            if (!reader.Next(line)) {
                return true;
            }
            if (!sink.OnLine(line)) {
                return false;
            }
        }
    }
    MarkedLineReader reader(
        fd, *markers, [&host] { host.ProcessMessages(); },
        blockSize == 0 ? MarkedLineReader::kDefaultBlockSize : blockSize);
    while (reader.Next(line)) {
        if (!sink.OnLine(line)) {
            return false;
        }
    }
    return true;
}

bool RunPerFileLoop(DataStore& store, Host& host, std::string_view openFailureText,
                    LineSink& sink) {
    return RunLoop(store, host, openFailureText, nullptr, sink);
}

bool RunPerFileLoop(DataStore& store, Host& host, std::string_view openFailureText,
                    const MarkerSet& markers, LineSink& sink) {
    return RunLoop(store, host, openFailureText, &markers, sink);
}

} // namespace tovra
