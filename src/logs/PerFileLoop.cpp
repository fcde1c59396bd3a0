#include "logs/PerFileLoop.h"

#include "logs/LineReader.h"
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
std::atomic<std::size_t> gLineLimit{0};

bool RunLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
             const MarkerSet* markers, LineSink& sink) {
    reporter.FocusWindow();
    reporter.SetProgressStep(Progress::Files, 1);
    reporter.SetProgressRange(Progress::Files, 0, store.LogFileCount());
    reporter.SetProgressPosition(Progress::Files, 0);
    store.LogFilesRead = 0;
    store.PlayerListsPassedOver = 0;

    // Copied: a handler may not change the list, but the loop must not depend on it.
    const std::vector<std::string> files = store.LogFiles;
    for (const std::string& path : files) {
        reporter.StepProgress(Progress::Files);
        int error = 0;
        FileHandle file = OpenForReading(path, &error);
        if (!file.IsValid()) {
            reporter.ShowFileError(std::string(openFailureText) + path, kFileErrorCaption,
                                   SystemReason(error));
            continue;
        }
        if (!SeekToStart(file.Get(), &error)) {
            file.Close();
            reporter.ShowFileError(kSeekFailure, kFileErrorCaption, SystemReason(error));
            continue;
        }
        const bool playerList = IsPlayerListFile(file.Get(), error);
        if (playerList) {
            ++store.PlayerListsPassedOver;
            continue;
        }
        const bool going =
            error == 0 && ReadFileLines(file.Get(), path, reporter, markers, sink, &error);
        if (error != 0) {
            file.Close();
            reporter.ShowFileError(std::string(openFailureText) + path, kFileErrorCaption,
                                   SystemReason(error));
            continue;
        }
        ++store.LogFilesRead;
        if (!going) {
            return false;
        }
    }
    return true;
}

} // namespace

void SetLineLoop(LineLoop loop, std::size_t blockSize, std::size_t lineLimit) {
    gLineLoop = loop;
    gBlockSize = blockSize;
    gLineLimit = lineLimit;
}

LineLoop CurrentLineLoop() {
    return gLineLoop;
}

bool IsPlayerListFile(int fd, int& readError) {
    readError = 0;
    char head[64];
    std::size_t got = 0;
    while (got < kPlayerListFirstLine.size() + 2) {
        const long long n = ReadFromFileAt(fd, head + got, sizeof head - got, got, &readError);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    const std::string_view bytes(head, got);
    if (!bytes.starts_with(kPlayerListFirstLine)) {
        return false;
    }
    const std::string_view end = bytes.substr(kPlayerListFirstLine.size());
    return end.empty() || end.starts_with("\n") || end.starts_with("\r\n");
}

std::string LongLineMessage(std::string_view path, std::uint64_t lineNumber,
                            std::size_t lineLimit) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::string limit = lineLimit % kMiB == 0 ? std::to_string(lineLimit / kMiB) + " MiB"
                                                    : std::to_string(lineLimit) + " bytes";
    std::string text = lineNumber == 0 ? "A line longer than " + limit + " was skipped."
                                       : "Line " + std::to_string(lineNumber) + " is longer than " +
                                             limit + " and was skipped.";
    return text + " FileName: " + std::string(path);
}

bool ReadFileLines(int fd, std::string_view path, Reporter& reporter, const MarkerSet* markers,
                   LineSink& sink, int* readError) {
    LineReader::Options options;
    options.markers = markers;
    if (const std::size_t blockSize = gBlockSize; blockSize != 0) {
        options.blockSize = blockSize;
    }
    if (const std::size_t lineLimit = gLineLimit; lineLimit != 0) {
        options.lineLimit = lineLimit;
    }
    options.onLongLine = [&reporter, path, limit = options.lineLimit](std::uint64_t lineNumber) {
        reporter.ShowMessage(LongLineMessage(path, lineNumber, limit), kFileErrorCaption);
    };
    std::string_view line;
    if (markers == nullptr || gLineLoop == LineLoop::Plain) {
        LineReader reader(fd, std::move(options));
        for (;;) {
            reporter.ProcessMessages();
            if (!reader.Next(line)) {
                if (readError != nullptr) {
                    *readError = reader.Error();
                }
                return true;
            }
            if (!sink.OnLine(line)) {
                return false;
            }
        }
    }
    options.markedOnly = true;
    options.onBlock = [&reporter] { reporter.ProcessMessages(); };
    options.readAhead = true;
    LineReader reader(fd, std::move(options));
    while (reader.Next(line)) {
        if (!sink.OnLine(line)) {
            return false;
        }
    }
    if (readError != nullptr) {
        *readError = reader.Error();
    }
    return true;
}

bool RunPerFileLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    LineSink& sink) {
    return RunLoop(store, reporter, openFailureText, nullptr, sink);
}

bool RunPerFileLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    const MarkerSet& markers, LineSink& sink) {
    return RunLoop(store, reporter, openFailureText, &markers, sink);
}

} // namespace tovra
