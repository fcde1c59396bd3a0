// Log files that change under a run: deleted, truncated or replaced between the listing
// and their open, or while they are read; the log directory removed mid-run; and .log
// names that are a FIFO, a socket, a dangling symlink or a symlink loop. A run never
// blocks and never crashes: a file it cannot open is reported and skipped, a file open
// for reading is read as it was, and the player list is written.
#include "commands/Commands.h"
#include "logs/LineReader.h"
#include "logs/PerFileLoop.h"
#include "playerlist/PlayerListImport.h"
#include "reliability/Child.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::ListNames;
using testing::ReadFile;
using testing::RunTovraChild;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

constexpr std::string_view kHeader =
    "**********Cheaters**********\r\n\r\n**********Players**********:\r\n";
constexpr int kBobLines = 5000;

// A host that injects a fault just before the per-file loop opens a file, or as the
// shown player count changes while a given file is read (once per new address).
class FaultHost : public ScriptedHost {
  public:
    std::function<void(int file)> beforeOpen;
    int readFile = -1; // the file during whose reading...
    long atEvent = 0;  // ...the fault strikes at this new address (1 = the first)
    std::function<void()> whileReading;

    void StepProgress(Progress bar) override {
        ScriptedHost::StepProgress(bar);
        if (bar == Progress::Files) {
            file_ = progress1Steps - 1;
            events_ = 0;
            if (beforeOpen) {
                beforeOpen(file_);
            }
        }
    }
    void Show(Shown box, std::string_view text) override {
        ScriptedHost::Show(box, text);
        if (box == Shown::PlayerCount && file_ == readFile && ++events_ == atEvent &&
            whileReading) {
            whileReading();
        }
    }

  private:
    int file_ = -1;
    long events_ = 0;
};

std::string ClientLine(const std::string& name, const std::string& address) {
    return "[ZK] " + name + "] Client IP " + address + ":7777\r\n";
}

std::string BobAddress(int i) {
    return "10.1." + std::to_string(i >> 8) + "." + std::to_string(i & 255);
}

// logs/a.log (Ann), logs/b.log (kBobLines players), logs/c.log (Cid).
struct Logs {
    TempDir dir;
    std::string logs = dir / "logs";
    std::string a = logs + "/a.log";
    std::string b = logs + "/b.log";
    std::string c = logs + "/c.log";

    Logs() {
        ::mkdir(logs.c_str(), 0755);
        WriteFile(a, ClientLine("Ann", "10.0.0.1"));
        std::string bob;
        for (int i = 0; i < kBobLines; ++i) {
            bob += ClientLine("Bob" + std::to_string(i), BobAddress(i));
        }
        WriteFile(b, bob);
        WriteFile(c, ClientLine("Cid", "10.2.0.1"));
        WriteFile(dir / "dan.log", ClientLine("Dan", "10.3.0.1"));
    }

    std::string AllBobs() const {
        std::string lines;
        for (int i = 0; i < kBobLines; ++i) {
            lines += BobAddress(i) + " Bob" + std::to_string(i) + " \r\n";
        }
        return lines;
    }
};

// Runs "Parse Log Files" over logs with the line loop and block size given.
// mapped: the fast loop maps every log, however small.
std::string Parse(const Logs& logs, FaultHost& host, LineLoop loop, bool mapped = false) {
    const LineLoop before = CurrentLineLoop();
    SetLineLoop(loop, 4096);
    LineReader::SetFileMapping(mapped, 0);
    DataStore store;
    const std::string logDirectory = logs.logs + "/";
    host.AnswerDialog(logs.dir / "list.log");
    const CommandResult result = ParseLogFiles(store, host, logDirectory);
    SetLineLoop(before);
    LineReader::SetFileMapping(true);
    EXPECT_EQ(result.outcome, Outcome::Written);
    return ReadFile(logs.dir / "list.log");
}

std::string OpenFailure(const std::string& path) {
    return "Could not open a ZAKM log file. FileName: " + path;
}

std::vector<std::string> Texts(const ScriptedHost& host) {
    std::vector<std::string> texts;
    for (const auto& message : host.messages) {
        texts.push_back(message.Caption + ": " + message.Text);
    }
    return texts;
}

TEST(LogFault, AFileChangedBetweenTheListingAndItsOpen) {
    struct Case {
        const char* fault;
        std::function<void(const Logs&)> apply;
        bool reported;   // the open fails and the file is reported
        bool danInstead; // the file read is the replacement
    };
    const Case cases[] = {
        {"deleted", [](const Logs& l) { ::unlink(l.b.c_str()); }, true, false},
        {"truncated", [](const Logs& l) { EXPECT_EQ(::truncate(l.b.c_str(), 0), 0); }, false,
         false},
        {"replaced by another file",
         [](const Logs& l) { ::rename((l.dir / "dan.log").c_str(), l.b.c_str()); }, false, true},
        {"replaced by a FIFO",
         [](const Logs& l) {
             ::unlink(l.b.c_str());
             ::mkfifo(l.b.c_str(), 0644);
         },
         true, false},
        {"replaced by a directory",
         [](const Logs& l) {
             ::unlink(l.b.c_str());
             ::mkdir(l.b.c_str(), 0755);
         },
         true, false},
        {"replaced by a symlink loop",
         [](const Logs& l) {
             ::unlink(l.b.c_str());
             EXPECT_EQ(::symlink(l.b.c_str(), l.b.c_str()), 0);
         },
         true, false},
    };
    for (const LineLoop loop : {LineLoop::Fast, LineLoop::Plain}) {
        for (const Case& c : cases) {
            Logs logs;
            FaultHost host;
            host.beforeOpen = [&](int file) {
                if (file == 1) {
                    c.apply(logs);
                }
            };
            const std::string list = Parse(logs, host, loop);
            const std::string dan = c.danInstead ? "10.3.0.1 Dan \r\n" : "";
            EXPECT_EQ(list, std::string(kHeader) + "10.0.0.1 Ann \r\n10.2.0.1 Cid \r\n" + dan)
                << c.fault;
            EXPECT_EQ(Texts(host),
                      c.reported ? std::vector<std::string>{"File Error: " + OpenFailure(logs.b)}
                                 : std::vector<std::string>{})
                << c.fault;
        }
    }
}

TEST(LogFault, AFileChangedWhileItIsRead) {
    struct Case {
        const char* fault;
        std::function<void(const Logs&)> apply;
    };
    const Case cases[] = {
        {"deleted", [](const Logs& l) { ::unlink(l.b.c_str()); }},
        {"replaced", [](const Logs& l) { ::rename((l.dir / "dan.log").c_str(), l.b.c_str()); }},
    };
    // The fast loop reading or mapping the file, and the plain loop.
    struct Way {
        LineLoop loop;
        bool mapped;
    };
    const Way ways[] = {{LineLoop::Fast, false}, {LineLoop::Fast, true}, {LineLoop::Plain, false}};
    for (const Way way : ways) {
        for (const Case& c : cases) {
            // The open file is read to its end as it was.
            Logs logs;
            FaultHost host;
            host.readFile = 1;
            host.atEvent = 3;
            host.whileReading = [&] { c.apply(logs); };
            const std::string list = Parse(logs, host, way.loop, way.mapped);
            EXPECT_EQ(list, std::string(kHeader) + "10.0.0.1 Ann \r\n" + logs.AllBobs() +
                                "10.2.0.1 Cid \r\n")
                << c.fault;
            EXPECT_TRUE(host.messages.empty()) << c.fault;
        }
    }
    // Truncated: what was read before counts, the rest is gone; the run goes on. Also
    // when the file is mapped: the pages it no longer holds end it as a read would.
    for (const Way way : ways) {
        Logs logs;
        FaultHost host;
        host.readFile = 1;
        host.atEvent = 3;
        host.whileReading = [&] { EXPECT_EQ(::truncate(logs.b.c_str(), 0), 0); };
        const std::string list = Parse(logs, host, way.loop, way.mapped);
        EXPECT_TRUE(host.messages.empty());
        ASSERT_EQ(
            list.rfind(std::string(kHeader) + "10.0.0.1 Ann \r\n" + BobAddress(0) + " Bob0 ", 0),
            0u);
        EXPECT_NE(list.find("\r\n10.2.0.1 Cid \r\n"), std::string::npos);
        const auto lines = std::count(list.begin(), list.end(), '\n');
        EXPECT_GT(lines, 3 + 2 + 1);
        EXPECT_LT(lines, 3 + 2 + kBobLines);
    }
}

TEST(LogFault, TheLogDirectoryRemovedDuringARun) {
    for (const LineLoop loop : {LineLoop::Fast, LineLoop::Plain}) {
        Logs logs;
        FaultHost host;
        host.readFile = 1;
        host.atEvent = 2;
        host.whileReading = [&] {
            for (const std::string& path : {logs.a, logs.b, logs.c}) {
                ::unlink(path.c_str());
            }
            ASSERT_EQ(::rmdir(logs.logs.c_str()), 0);
        };
        const std::string list = Parse(logs, host, loop);
        EXPECT_EQ(list, std::string(kHeader) + "10.0.0.1 Ann \r\n" + logs.AllBobs());
        EXPECT_EQ(Texts(host), std::vector<std::string>{"File Error: " + OpenFailure(logs.c)});
    }
}

TEST(LogFault, SpecialFilesNamedLikeLogsNeverBlockARun) {
    TempDir dir;
    const std::string logs = dir / "logs";
    ASSERT_EQ(::mkdir(logs.c_str(), 0755), 0);
    WriteFile(logs + "/a.log", "[ZK] Ann] Client IP 10.0.0.1:7777\r\n"
                               "[Keybind Info] Ann, 10.0.0.1:7777, F1=say gg\r\n");
    ASSERT_EQ(::mkfifo((logs + "/b-fifo.log").c_str(), 0644), 0);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = logs + "/c-socket.log";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::symlink((logs + "/missing").c_str(), (logs + "/d-dangling.log").c_str()), 0);
    ASSERT_EQ(::symlink((logs + "/e-loop.log").c_str(), (logs + "/e-loop.log").c_str()), 0);

    // FIFOs and sockets are not listed; the links are, and their open fails.
    const std::string expectedErr =
        "File Error: " + OpenFailure(logs + "/d-dangling.log") +
        " (No such file or directory)\nFile Error: " + OpenFailure(logs + "/e-loop.log") +
        " (Too many levels of symbolic links)\n";
    testing::ChildOptions options;
    options.timeLimitSeconds = 20;
    const auto parse =
        RunTovraChild({"parse", "--dir", logs, "--output", dir / "list.log"}, options);
    EXPECT_FALSE(parse.timedOut);
    EXPECT_EQ(parse.exitCode, 0);
    EXPECT_EQ(parse.err, expectedErr);
    EXPECT_EQ(ReadFile(dir / "list.log"), std::string(kHeader) + "10.0.0.1 Ann \r\n");
    const auto keybinds =
        RunTovraChild({"keybinds", "--dir", logs, "--output", dir / "keys.pkg"}, options);
    EXPECT_FALSE(keybinds.timedOut);
    EXPECT_EQ(keybinds.err, expectedErr);
    EXPECT_EQ(ReadFile(dir / "keys.pkg"), "10.0.0.1, Ann:\r\nF1=say gg\r\n\r\n");

    // Given as the file to read, each is refused at once.
    for (const std::string name : {"b-fifo.log", "c-socket.log", "d-dangling.log", "e-loop.log"}) {
        const auto imported = RunTovraChild(
            {"save-imported", "--import", logs + "/" + name, "--output", dir / "x.log"}, options);
        EXPECT_FALSE(imported.timedOut) << name;
        EXPECT_EQ(imported.exitCode, 2) << name;
        const auto conns = RunTovraChild(
            {"open-connections", "--log", logs + "/" + name, "--output", dir / "x.log"}, options);
        EXPECT_FALSE(conns.timedOut) << name;
        EXPECT_EQ(conns.exitCode, 2) << name;
    }
    // The file the window's import dialog chose goes straight to the open, which refuses
    // them.
    for (const std::string name : {"b-fifo.log", "c-socket.log"}) {
        DataStore store;
        ScriptedHost host;
        EXPECT_EQ(ImportPlayerList(store, host, logs + "/" + name), -1) << name;
        EXPECT_EQ(Texts(host), std::vector<std::string>{"File Error: Can't perform one of the "
                                                        "following file operations: Open, Seek, "
                                                        "Read, Close."})
            << name;
    }
    ::close(server);
    EXPECT_EQ(ListNames(dir.Path()), "keys.pkg\nlist.log\nlogs\n");
}

} // namespace
} // namespace tovra
