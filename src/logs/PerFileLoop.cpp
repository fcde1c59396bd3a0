/*
 * Reads every log file of the store into a line sink, one file at a time, optionally recording
 * evidence of where each handled line sits. RunLoop opens each file, skips player lists and hands
 * the file to ReadLog. ReadLog hashes the first line and asks the history how far the log was
 * already read, then calls ReadLines. ReadLines runs either the plain loop or the marker loop of
 * LineReader, with read-ahead, preparing stages and reading-thread notes. The atomics set by
 * SetLineLoop are read at the start of each ReadLines, so a change takes effect from the next file
 * on. The evidence place is set before each OnLine, and EndLog or FlushPending closes the log.
 */
#include "logs/PerFileLoop.h"

#include "evidence/RunEvidence.h"
#include "logs/LineReader.h"
#include "platform/FileServices.h"
#include "text/Messages.h"
#include "text/TimeStamp.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace tovra {

namespace {

// Only the exact value "plain" selects the plain loop; an unset variable or any other text gives
// Fast.
LineLoop LoopFromEnvironment() {
    const char* value = std::getenv("TOVRA_LINE_LOOP");
    return value != nullptr && std::strcmp(value, "plain") == 0 ? LineLoop::Plain : LineLoop::Fast;
}

std::atomic<LineLoop> gLineLoop{LoopFromEnvironment()};
// Zero in any of the size globals means "keep LineReader's default"; ReadLines overrides an option
// only when its global is nonzero.
std::atomic<std::size_t> gBlockSize{0};
std::atomic<std::size_t> gLineLimit{0};
std::atomic<bool> gNoteEvery{false};

// What the evidence of one log needs: where it goes, and from which offset on its
// lines are new to the history.
struct LogEvidence {
    // A null Run means no evidence; ReadLines tests only this field.
    RunEvidence* Run = nullptr;
    int Log = -1;
    std::uint64_t From = 0;
};

bool ReadLines(int fd, std::string_view path, Reporter& reporter, const MarkerSet* markers,
               LineSink& sink, int* readError, const LogEvidence& evidence);

// The hash of the log's first line (with its line end; the first 64 KiB of a longer
// one), read without moving the file position; false on a read error.
bool FirstLineHash(int fd, std::uint64_t& hash) {
    // Reads at explicit offsets so the file position stays where SeekToStart put it. The loop
    // stops at end of file, at the first read that brings an LF, or when 64 KiB are in. For
    // example, a 100-byte first line is usually found by one read, and 100 bytes including the LF
    // are hashed.
    std::string head(std::size_t{1} << 16, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        int error = 0;
        const long long n = ReadFromFileAt(fd, head.data() + got, head.size() - got, got, &error);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        const std::size_t before = got;
        got += static_cast<std::size_t>(n);
        // Only the newly read bytes are searched, since earlier reads held no LF.
        if (std::memchr(head.data() + before, '\n', got - before) != nullptr) {
            break;
        }
    }
    head.resize(got);
    // No LF means the file is a single unterminated line or its first line exceeds 64 KiB; then
    // all bytes read are hashed.
    const std::size_t lf = head.find('\n');
    hash = RunEvidence::HashFirstLine(lf == std::string::npos
                                          ? std::string_view(head)
                                          : std::string_view(head).substr(0, lf + 1));
    return true;
}

// Reads one log with evidence when the run gathers it and the log holds lines new to
// the history.
bool ReadLog(DataStore& store, int fd, const std::string& path, Reporter& reporter,
             const MarkerSet* markers, LineSink& sink, int* readError) {
    RunEvidence* const run = store.Evidence;
    if (run == nullptr) {
        return ReadLines(fd, path, reporter, markers, sink, readError, {});
    }
    // Cleared first so a place left by the previous log is not seen while this one is read.
    run->Current = RunEvidence::Place{};
    std::uint64_t hash = 0;
    const long long regularSize = RegularFileSize(fd);
    // A hash read failure drops only the evidence; the file is still read, and any read error
    // surfaces from ReadLines.
    if (!FirstLineHash(fd, hash)) {
        return ReadLines(fd, path, reporter, markers, sink, readError, {});
    }
    // A size below zero (no regular file size) counts as 0, so only a known ReadTo of 0 is taken
    // as the start offset.
    const std::uint64_t size = regularSize < 0 ? 0 : static_cast<std::uint64_t>(regularSize);
    std::uint64_t from = 0;
    if (run->Known) {
        // The history is keyed by file name (after the last / or \) and first-line hash, not by
        // directory.
        const std::size_t slash = path.find_last_of("/\\");
        const std::string_view name = slash == std::string::npos
                                          ? std::string_view(path)
                                          : std::string_view(path).substr(slash + 1);
        // A log shorter than what was read of it is a new one.
        if (const auto known = run->Known(name, hash); known && known->ReadTo <= size) {
            from = known->ReadTo;
        }
    }
    // Example: ReadTo 5000 and size 5000 gives nothing new. The sink still sees every line, but
    // without evidence.
    if (regularSize >= 0 && from >= size) {
        return ReadLines(fd, path, reporter, markers, sink, readError, {}); // nothing new
    }
    // BeginLog yields the log's index; lines before from stay unrecorded.
    LogEvidence evidence{run, run->BeginLog(path, hash, from), from};
    return ReadLines(fd, path, reporter, markers, sink, readError, evidence);
}

bool RunLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
             const MarkerSet* markers, LineSink& sink) {
    const StopToken& stop = reporter.Stop();
    reporter.SetProgressStep(Progress::Files, 1);
    reporter.SetProgressRange(Progress::Files, 0, store.LogFileCount());
    reporter.SetProgressPosition(Progress::Files, 0);
    store.LogFilesRead = 0;
    store.PlayerListsPassedOver = 0;

    // Copied: a handler may not change the list, but the loop must not depend on it.
    const std::vector<std::string> files = store.LogFiles;
    for (const std::string& path : files) {
        if (stop.StopRequested()) {
            return false;
        }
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
        // A read failure here leaves error set, so the short circuit below skips ReadLog and
        // reports the file as unreadable.
        const bool playerList = IsPlayerListFile(file.Get(), error);
        if (playerList) {
            ++store.PlayerListsPassedOver;
            continue;
        }
        const bool going =
            error == 0 && ReadLog(store, file.Get(), path, reporter, markers, sink, &error);
        if (error != 0) {
            file.Close();
            reporter.ShowFileError(std::string(openFailureText) + path, kFileErrorCaption,
                                   SystemReason(error));
            continue;
        }
        // Reached when the sink ended the run or a stop was requested; the file counts as read
        // only in the first case.
        if (!going) {
            if (!stop.StopRequested()) {
                ++store.LogFilesRead;
            }
            return false;
        }
        ++store.LogFilesRead;
    }
    return true;
}

} // namespace

void SetLineLoop(LineLoop loop, std::size_t blockSize, std::size_t lineLimit, bool noteEvery) {
    gLineLoop = loop;
    gBlockSize = blockSize;
    gLineLimit = lineLimit;
    gNoteEvery = noteEvery;
}

LineLoop CurrentLineLoop() {
    return gLineLoop;
}

// Reads by offset until the first line plus room for CRLF is in (or end of file), retrying short
// reads. It accepts the line followed by nothing, LF or CRLF; a first line that continues past the
// marker text is no player list.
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
    // Example: a limit of 16 MiB prints "16 MiB", while 1000000 prints "1000000 bytes"; lineNumber
    // 0 drops the line number.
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
    return ReadLines(fd, path, reporter, markers, sink, readError, {});
}

bool LogFirstLineHash(int fd, std::uint64_t& hash) {
    return FirstLineHash(fd, hash);
}

namespace {

// Sets the place of the line the reader returned last, at time, for the handlers'
// evidence.
inline void PlaceAt(const LineReader& reader, const LogEvidence& evidence, std::int64_t time) {
    // Lines before From were already read in an earlier run, so File -1 keeps handlers from
    // recording them. Example: with From 5000, a line at offset 4980 gets File -1.
    const std::uint64_t offset = reader.LineOffset();
    RunEvidence::Place& place = evidence.Run->Current;
    if (offset >= evidence.From) {
        place.File = evidence.Log;
        place.Line = reader.LineNumber();
        place.Offset = offset;
        place.Time = time;
    } else {
        place.File = -1;
    }
}

// The same, reading the time from the line itself when it carries one.
inline void Place(const LineReader& reader, std::string_view line, const LogEvidence& evidence,
                  std::int64_t& time) {
    // A line without a readable stamp keeps the time of the last stamped line; MayCarryTime is the
    // cheap pretest before parsing.
    if (MayCarryTime(line)) {
        if (const auto stamp = LineTimeStamp(line)) {
            time = stamp->Key();
        }
    }
    PlaceAt(reader, evidence, time);
}

bool ReadLines(int fd, std::string_view path, Reporter& reporter, const MarkerSet* markers,
               LineSink& sink, int* readError, const LogEvidence& evidence) {
    LineReader::Options options;
    const bool withEvidence = evidence.Run != nullptr;
    // Line numbers are needed only for evidence places.
    options.countLines = withEvidence;
    std::int64_t time = 0;
    options.markers = markers;
    if (const std::size_t blockSize = gBlockSize; blockSize != 0) {
        options.blockSize = blockSize;
    }
    if (const std::size_t lineLimit = gLineLimit; lineLimit != 0) {
        options.lineLimit = lineLimit;
    }
    // Captures the limit after the override so the message names the limit actually in force.
    options.onLongLine = [&reporter, path, limit = options.lineLimit](std::uint64_t lineNumber) {
        reporter.ShowMessage(LongLineMessage(path, lineNumber, limit), kFileErrorCaption);
    };
    const StopToken& stop = reporter.Stop();
    // A reading cut short leaves the sightings of its last lines taken in.
    const auto cut = [&evidence] {
        if (evidence.Run != nullptr) {
            evidence.Run->FlushPending();
        }
        return false;
    };
    std::string_view line;
    // The plain loop runs without markers or when the plain loop is selected, checking stop before
    // each line.
    if (markers == nullptr || gLineLoop == LineLoop::Plain) {
        LineReader reader(fd, std::move(options));
        for (;;) {
            if (stop.StopRequested()) {
                return cut();
            }
            if (!reader.Next(line)) {
                if (readError != nullptr) {
                    *readError = reader.Error();
                }
                if (withEvidence) {
                    evidence.Run->Current.File = -1;
                    // The maximum keeps the recorded read point from falling below the offset the
                    // history already had.
                    evidence.Run->EndLog(evidence.Log,
                                         std::max(reader.EndOfLines(), evidence.From));
                }
                return true;
            }
            if (withEvidence) {
                Place(reader, line, evidence, time);
            }
            if (!sink.OnLine(line)) {
                return cut();
            }
        }
    }
    // The marker loop hands over only lines near a hit, checks stop inside the reader per block,
    // and reads on a second thread.
    options.markedOnly = true;
    options.stop = &stop;
    options.readAhead = true;
    // The reading thread finds each line's time.
    options.stampTimes = withEvidence;
    const bool prepares = sink.Prepares();
    // The stage count is capped at the size of kPrepareDistances, so a sink asking for more than
    // three gets three.
    const int stages =
        prepares ? std::min(sink.PrepareStages(), static_cast<int>(std::size(kPrepareDistances)))
                 : 0;
    if (prepares && sink.Notes()) {
        options.note = [&sink](std::string_view text, LineNote& note) { sink.Note(text, note); };
        options.noteEvery = gNoteEvery;
    }
    LineReader reader(fd, std::move(options));
    while (reader.Next(line)) {
        if (prepares) {
            std::string_view ahead;
            const LineNote* note = nullptr;
            // Stage 0 looks 12 lines ahead, then 8, then 4; PeekAhead fails when the block in hand
            // does not hold that line, and that stage is skipped.
            for (int stage = 0; stage < stages; ++stage) {
                if (reader.PeekAhead(kPrepareDistances[stage], ahead, &note)) {
                    sink.Prepare(ahead, note, stage);
                }
            }
        }
        if (withEvidence) {
            // The reading thread's stamp (LineTag) stands in for the per-line parse that Place
            // does in the plain loop.
            PlaceAt(reader, evidence, reader.LineTag());
        }
        if (!sink.OnLine(line)) {
            return cut();
        }
    }
    if (readError != nullptr) {
        *readError = reader.Error();
    }
    if (withEvidence) {
        evidence.Run->Current.File = -1;
        evidence.Run->EndLog(evidence.Log, std::max(reader.EndOfLines(), evidence.From));
    }
    // The reader may end early on a stop, so a stop turns the result false even though the log's
    // end was recorded.
    return !stop.StopRequested();
}

} // namespace

bool RunPerFileLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    LineSink& sink) {
    return RunLoop(store, reporter, openFailureText, nullptr, sink);
}

bool RunPerFileLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    const MarkerSet& markers, LineSink& sink) {
    return RunLoop(store, reporter, openFailureText, &markers, sink);
}

} // namespace tovra
