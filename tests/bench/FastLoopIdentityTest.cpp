// Every command run twice over the same generated log directory, once with the plain
// line loop (every line to the handler) and once with the fast one (marker search,
// read-ahead thread, small and default read blocks, the files mapped or read): the files
// written, the messages
// and the status texts must be the same, byte for byte.
#include "commands/Commands.h"
#include "connections/OpenConnections.h"
#include "corpus/Corpus.h"
#include "logs/LineReader.h"
#include "logs/LogFileList.h"
#include "logs/MarkerSet.h"
#include "logs/PerFileLoop.h"
#include "platform/FileServices.h"
#include "store/DataStore.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;

struct Loop {
    std::string name;
    LineLoop loop;
    std::size_t blockSize;
    SearchPath search = SupportedSearchPaths().back();
    std::size_t lineLimit = 0;
    // How the files are taken in: mapped from a megabyte on (as the program does), all
    // read, or all mapped however small.
    enum class Mapping { Default, Off, Every } mapping = Mapping::Default;
    // The reading thread takes apart every line for the handlers that let it, not only
    // while it is ahead.
    bool noteEvery = false;
};

void SetMapping(Loop::Mapping mapping) {
    if (mapping == Loop::Mapping::Every) {
        LineReader::SetFileMapping(true, 0);
    } else {
        LineReader::SetFileMapping(mapping == Loop::Mapping::Default);
    }
}

// Back to the default loop and search whatever a test does.
struct RestoreLoop {
    ~RestoreLoop() {
        SetLineLoop(LineLoop::Fast);
        SetSearchPath(SupportedSearchPaths().back());
        LineReader::SetFileMapping(true);
    }
};

struct Command {
    std::string name;
    bool readsDirectory; // else one server log of the directory
    std::function<CommandResult(DataStore&, Host&, const std::string& logDir)> run;
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"parse", true, ParseLogFiles},
        {"unknown-packages", true, GetPlayersWithUnknownPackages},
        {"corrupt-packages", true, GetCorruptPackages},
        {"cheat-packages", true, GetKnownCheatPackages},
        {"keybinds", true, GetAllKeybindInfo},
        {"cheat-keybinds", true, GetCheatKeybindInfo},
        {"console-timeouts", true,
         [](DataStore& s, Host& h, const std::string& d) { return GetConsoleTimeouts(s, h, d); }},
        {"all-cheats", true,
         [](DataStore& s, Host& h, const std::string& d) { return AllCheats(s, h, d); }},
        {"open-connections", false,
         [](DataStore& s, Host& h, const std::string&) { return GetOpenConnections(s, h); }},
        {"ctf-offensive", true, CreateOffensivePlayerList},
    };
    return commands;
}

// What a run leaves for the user to see.
struct Seen {
    Outcome outcome = Outcome::NoOutput;
    std::string file; // the bytes of the file written
    std::vector<std::string> messages;
    std::vector<std::string> status;
};

Seen RunOnce(const Command& command, const std::string& logDir, const std::string& serverLog,
             const std::string& output) {
    DataStore store;
    ScriptedHost host;
    if (!command.readsDirectory) {
        host.AnswerDialog(serverLog);
    }
    host.AnswerDialog(output);
    std::remove(output.c_str());
    const CommandResult result = command.run(store, host, logDir);
    Seen seen;
    seen.outcome = result.outcome;
    if (result.outcome == Outcome::Written) {
        seen.file = ReadFile(result.path);
    }
    for (const auto& message : host.messages) {
        seen.messages.push_back(message.Caption + ": " + message.Text);
    }
    for (const auto& [box, text] : host.status) {
        seen.status.push_back(std::to_string(static_cast<int>(box)) + "=" + text);
    }
    return seen;
}

// A few megabytes of logs with everything awkward: CR LF, LF-only and 16-bit files,
// NUL bytes inside lines and markers, a line longer than any read block, near misses
// of every marker, lines with two markers and last lines without a line end; and a
// file of four addresses seen under up to 59 names each, with up to 200 bindings, so
// that the name slots rotate and binding lists fill.
std::string MakeLogDirectory(const TempDir& dir) {
    const std::string logs = dir / "logs/";
    const std::string lfLogs = dir / "lf/";
    bench::CorpusOptions options;
    options.seed = 7;
    options.totalBytes = 4u << 20;
    options.files = 3;
    options.addresses = 900;
    options.packages = 60;
    options.utf16EveryNth = 3;
    options.nulLineShare = 0.01;
    options.edgeCases = true;
    EXPECT_EQ(std::system(("mkdir -p " + logs + " " + lfLogs).c_str()), 0);
    EXPECT_TRUE(bench::WriteCorpus(logs, options).ok);
    options.seed = 8;
    options.totalBytes = 1u << 20;
    options.files = 2;
    options.crlf = false;
    options.utf16EveryNth = 0;
    EXPECT_TRUE(bench::WriteCorpus(lfLogs, options).ok);
    EXPECT_EQ(std::rename((lfLogs + "Server-00000.log").c_str(), (logs + "Lf-0.log").c_str()), 0);
    EXPECT_EQ(std::rename((lfLogs + "Server-00001.log").c_str(), (logs + "Lf-1.log").c_str()), 0);
    options.seed = 9;
    options.totalBytes = 2u << 20;
    options.files = 1;
    options.addresses = 4;
    options.namesPerAddress = 30;
    options.crlf = true;
    options.nulLineShare = 0;
    options.edgeCases = false; // the other files have them
    EXPECT_TRUE(bench::WriteCorpus(lfLogs, options).ok);
    EXPECT_EQ(std::rename((lfLogs + "Server-00000.log").c_str(), (logs + "Names-0.log").c_str()),
              0);
    return logs;
}

TEST(FastLoop, EveryCommandWritesTheSameAsThePlainLoop) {
    RestoreLoop restore;
    TempDir dir;
    const std::string logs = MakeLogDirectory(dir);
    // With a line limit below the corpus's 300 KiB line, that line is reported (by the
    // commands it matters to) the same way by both loops.
    constexpr std::size_t kLimit = 256u << 10;
    std::vector<Loop> fastLoops = {
        {"fast, default blocks", LineLoop::Fast, 0},
        {"fast, 4 KiB blocks", LineLoop::Fast, 4096},
        {"fast, 509-byte blocks", LineLoop::Fast, 509},
        {"fast, read", LineLoop::Fast, 0, SupportedSearchPaths().back(), 0, Loop::Mapping::Off},
        {"fast, every file mapped", LineLoop::Fast, 0, SupportedSearchPaths().back(), 0,
         Loop::Mapping::Every},
        {"fast, every file mapped, 4 KiB blocks", LineLoop::Fast, 4096,
         SupportedSearchPaths().back(), 0, Loop::Mapping::Every},
        {"fast, every line noted", LineLoop::Fast, 0, SupportedSearchPaths().back(), 0,
         Loop::Mapping::Default, true},
        {"fast, every line noted, 509-byte blocks, read", LineLoop::Fast, 509,
         SupportedSearchPaths().back(), 0, Loop::Mapping::Off, true},
    };
    for (const SearchPath search : SupportedSearchPaths()) {
        fastLoops.push_back({"fast, 4 KiB blocks, " + std::string(SearchPathName(search)),
                             LineLoop::Fast, 4096, search});
    }
    const std::vector<Loop> limitedLoops = {
        {"fast, 256 KiB line limit", LineLoop::Fast, 0, SupportedSearchPaths().back(), kLimit},
        {"fast, 256 KiB line limit, 4 KiB blocks", LineLoop::Fast, 4096,
         SupportedSearchPaths().back(), kLimit},
        {"fast, 256 KiB line limit, every file mapped", LineLoop::Fast, 0,
         SupportedSearchPaths().back(), kLimit, Loop::Mapping::Every},
    };
    for (const Command& command : Commands()) {
        for (const std::size_t limit : {std::size_t{0}, kLimit}) {
            SetLineLoop(LineLoop::Plain, 0, limit);
            const Seen plain =
                RunOnce(command, logs, logs + "Server-00001.log", dir / (command.name + ".plain"));
            if (command.name != "ctf-offensive") {
                EXPECT_EQ(plain.outcome, Outcome::Written) << command.name;
                EXPECT_GT(plain.file.size(), 100u)
                    << command.name << ": the corpus finds something";
            }
            if (limit != 0 && command.name == "keybinds") {
                EXPECT_EQ(std::count_if(plain.messages.begin(), plain.messages.end(),
                                        [](const std::string& message) {
                                            return message.find("is longer than 262144 bytes") !=
                                                   std::string::npos;
                                        }),
                          5)
                    << "one long line in each of the five files";
            }
            for (const Loop& loop : limit == 0 ? fastLoops : limitedLoops) {
                SetLineLoop(loop.loop, loop.blockSize, loop.lineLimit, loop.noteEvery);
                ASSERT_TRUE(SetSearchPath(loop.search));
                SetMapping(loop.mapping);
                const Seen fast = RunOnce(command, logs, logs + "Server-00001.log",
                                          dir / (command.name + ".fast"));
                SetSearchPath(SupportedSearchPaths().back());
                SetMapping(Loop::Mapping::Default);
                EXPECT_EQ(fast.outcome, plain.outcome) << command.name << ", " << loop.name;
                EXPECT_TRUE(fast.file == plain.file)
                    << command.name << ", " << loop.name << ": the files differ";
                EXPECT_EQ(fast.messages, plain.messages) << command.name << ", " << loop.name;
                EXPECT_EQ(fast.status, plain.status) << command.name << ", " << loop.name;
            }
        }
    }
}

// The fast loop looks at the stop request before every block, so a stop ends a read
// within one block however few lines hold a marker; with and without the second thread.
TEST(FastLoop, AStopEndsTheReadWithinOneBlock) {
    TempDir dir;
    const std::string logs = dir / "logs/";
    ASSERT_EQ(std::system(("mkdir -p " + logs).c_str()), 0);
    bench::CorpusOptions corpus;
    corpus.totalBytes = 1u << 20;
    corpus.files = 1;
    ASSERT_TRUE(bench::WriteCorpus(logs, corpus).ok);
    DataStore store;
    ScriptedHost host;
    CountLogFiles(store, host, logs);
    ASSERT_EQ(store.LogFileCount(), 1);
    const MarkerSet markers{"[Unknown Package Info]"};
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "one thread");
        FileHandle file = OpenForReading(store.LogFiles[0]);
        ASSERT_TRUE(file.IsValid());
        StopToken stop;
        int blocks = 0;
        LineReader::Options options;
        options.markers = &markers;
        options.markedOnly = true;
        options.readAhead = readAhead;
        options.blockSize = 4096;
        options.stop = &stop;
        options.onBlock = [&] {
            if (++blocks == 10) {
                stop.RequestStop();
            }
        };
        LineReader reader(file.Get(), std::move(options));
        std::string_view line;
        while (reader.Next(line)) {
        }
        EXPECT_EQ(blocks, 10) << "no block is taken once the stop is requested";
        EXPECT_EQ(reader.Error(), 0);
    }
}

} // namespace
} // namespace tovra
