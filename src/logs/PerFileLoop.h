// The loop every log-reading command runs: one progress step per log file, each file
// opened for reading under a shared lock, every line handed to the command's line
// handler.
#pragma once

#include "logs/LineNote.h"
#include "logs/MarkerSet.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tovra {

// The first line of the program's own player list file.
inline constexpr std::string_view kPlayerListFirstLine = "**********Cheaters**********";

// The message for a line over the line reader's limit that may matter to the command:
// "Line 7 is longer than 16 MiB and was skipped. FileName: " + path (without "Line N"
// when the file cannot tell the number).
std::string LongLineMessage(std::string_view path, std::uint64_t lineNumber, std::size_t lineLimit);

// The distances ahead of the line handled at which a sink prepares a line, by stage.
inline constexpr std::size_t kPrepareDistances[] = {12, 8, 4};

class LineSink {
  public:
    virtual ~LineSink() = default;
    // Handles one line (with its line end); false ends the whole run at once.
    virtual bool OnLine(std::string_view line) = 0;

    // A sink that looks up tables may ask to see the lines some way ahead of the one it
    // handles (the loop with markers shows it each line at the distances of
    // kPrepareDistances, while the block in hand holds them), to start fetching the
    // memory those lines will touch: stage 0 at the farthest distance, then 1, then 2.
    // Preparing changes nothing the sink keeps; it only makes the lookups of OnLine
    // find their memory in the cache instead of waiting for it one miss at a time.
    virtual bool Prepares() const { return false; }
    // The stages a sink that prepares is shown, from stage 0 on: a sink that moves the
    // lines it holds a step on each time it is shown a line at stage 0 needs no other.
    virtual int PrepareStages() const { return static_cast<int>(std::size(kPrepareDistances)); }
    // note: what Note made of the line, when the reading thread took it apart (null
    // otherwise: the sink then takes it apart itself).
    virtual void Prepare(std::string_view line, const LineNote* note, int stage) {
        (void)line;
        (void)note;
        (void)stage;
    }

    // A sink that prepares may take the lines apart on the loop's reading thread instead
    // (Notes true): Note then runs there, for every line the loop with markers hands
    // over, while this thread handles earlier lines. It must read nothing but the line
    // and what stays the same during the run, and change nothing.
    virtual bool Notes() const { return false; }
    virtual void Note(std::string_view line, LineNote& note) const {
        (void)line;
        (void)note;
    }
};

// Sets up the file progress for store.LogFiles and reads every
// log file, line by line, into sink. A file that cannot be opened, or cannot be read to
// its end, is reported with openFailureText + path and the system's reason (a file
// that cannot be positioned with the seek message) and skipped; the lines read before
// a read error count. A line over the line reader's limit is reported with
// LongLineMessage and skipped. A player list file (its first line kPlayerListFirstLine)
// is not a server log and is passed over. store.LogFilesRead and
// store.PlayerListsPassedOver count the files of the run (a file a stop cut short is
// not counted). The reporter's stop request is looked at before every file and every
// line. Returns false when the sink ended the run or a stop was requested; the file
// being read is closed before this returns.
bool RunPerFileLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    LineSink& sink);

// The same loop for a command whose handler ignores every line that holds none of
// markers: the files are searched block by block for the markers and only the lines
// around a hit reach the sink, in file order. The stop request is looked at before
// every block (at least every 256 KiB) instead of before every line. Everything else,
// and everything the sink ends up with, is as above.
bool RunPerFileLoop(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    const MarkerSet& markers, LineSink& sink);

// Reads the lines of one open file (path names it in messages) into sink: every line,
// with the stop request looked at before every read, or, with markers, the lines that
// may hold one of them with the request looked at before every block. A line over the
// limit is reported when it holds a marker (any line, without markers) and skipped, the
// same way in both loops. Returns false when the sink ended it or a stop was requested.
// *readError, when given, gets
// the error number of a read that failed before the end of the file, or 0.
bool ReadFileLines(int fd, std::string_view path, Reporter& reporter, const MarkerSet* markers,
                   LineSink& sink, int* readError = nullptr);

// The hash that knows a log in the history (RunEvidence::HashFirstLine): of its first
// line with its line end, or of the first 64 KiB of a longer one, read without moving
// the file position. False on a read error.
bool LogFirstLineHash(int fd, std::uint64_t& hash);

// True when the file's first line is kPlayerListFirstLine (read without moving the
// file position). *readError gets the error number of a failed read, or 0.
bool IsPlayerListFile(int fd, int& readError);

// Which loop runs when a command names its markers. The plain loop hands every line to
// the handler, as the loop without markers does; the test that compares the two and
// the benchmarks switch it. The environment variable TOVRA_LINE_LOOP=plain starts a
// program with the plain loop. blockSize 0 keeps the default read block, lineLimit 0
// the default line limit. noteEvery has the reading thread take apart every line it
// hands over to a handler that notes (LineSink::Note), not only while it is ahead, so
// that the tests can compare the noted lines with the others.
enum class LineLoop { Fast, Plain };
void SetLineLoop(LineLoop loop, std::size_t blockSize = 0, std::size_t lineLimit = 0,
                 bool noteEvery = false);
LineLoop CurrentLineLoop();

namespace detail {
template <class Handler> class HandlerSink final : public LineSink {
  public:
    explicit HandlerSink(Handler& h) : handler_(h) {}
    bool OnLine(std::string_view line) override {
        if constexpr (std::is_same_v<decltype(handler_(line)), void>) {
            handler_(line);
            return true;
        } else {
            return handler_(line);
        }
    }
    // A handler with Prepare(line, note, stage) prepares the lines ahead; one with
    // Note(line, note) as well takes them apart on the reading thread.
    static constexpr bool kPrepares =
        requires(Handler & h, std::string_view line, const LineNote* note) {
        h.Prepare(line, note, 0);
    };
    static constexpr bool kNotes =
        requires(const Handler& h, std::string_view line, LineNote& note) {
        h.Note(line, note);
    };
    bool Prepares() const override { return kPrepares; }
    int PrepareStages() const override {
        if constexpr (requires { Handler::kPrepareStages; }) {
            return Handler::kPrepareStages;
        } else {
            return LineSink::PrepareStages();
        }
    }
    void Prepare(std::string_view line, const LineNote* note, int stage) override {
        if constexpr (kPrepares) {
            handler_.Prepare(line, note, stage);
        } else {
            LineSink::Prepare(line, note, stage);
        }
    }
    bool Notes() const override { return kNotes; }
    void Note(std::string_view line, LineNote& note) const override {
        if constexpr (kNotes) {
            std::as_const(handler_).Note(line, note);
        } else {
            LineSink::Note(line, note);
        }
    }

  private:
    Handler& handler_;
};
} // namespace detail

// The loop with markers, with a callable `bool(std::string_view)` or
// `void(std::string_view)`, with a `Prepare(std::string_view, const LineNote*, int stage)`
// member when it prepares the lines ahead (LineSink::Prepare; a static constexpr int
// kPrepareStages member names how many stages, LineSink::PrepareStages), and a const
// `Note(std::string_view, LineNote&)` member when it takes them apart on the reading
// thread (LineSink::Note).
template <class Handler>
bool ForEachLogLine(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    const MarkerSet& markers, Handler&& handler) {
    detail::HandlerSink<Handler> sink(handler);
    return RunPerFileLoop(store, reporter, openFailureText, markers, sink);
}

// ReadFileLines with markers and a callable `bool(std::string_view)` or
// `void(std::string_view)`.
template <class Handler>
bool ForEachFileLine(int fd, std::string_view path, Reporter& reporter, const MarkerSet& markers,
                     Handler&& handler, int* readError = nullptr) {
    detail::HandlerSink<Handler> sink(handler);
    return ReadFileLines(fd, path, reporter, &markers, sink, readError);
}

// The same loop with a callable `bool(std::string_view)` or `void(std::string_view)`.
template <class Handler>
bool ForEachLogLine(DataStore& store, Reporter& reporter, std::string_view openFailureText,
                    Handler&& handler) {
    struct Sink final : LineSink {
        explicit Sink(Handler& h) : handler(h) {}
        bool OnLine(std::string_view line) override {
            if constexpr (std::is_same_v<decltype(handler(line)), void>) {
                handler(line);
                return true;
            } else {
                return handler(line);
            }
        }
        Handler& handler;
    } sink(handler);
    return RunPerFileLoop(store, reporter, openFailureText, sink);
}

} // namespace tovra
