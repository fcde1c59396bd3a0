// The Windows file services, run under Windows (or Wine): UTF-8 names over UTF-16 ones,
// the sharing rule of the inputs, outputs replaced only when complete, and tovra.exe
// reporting a log another process holds without sharing.
#include "logs/LogFileList.h"
#include "platform/FileServices.h"
#include "platform/Host.h"
#include "store/DataStore.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovra {
namespace {

namespace fs = std::filesystem;

// "Über" in UTF-8, as the program keeps it.
const std::string kUber = "\xC3\x9C"
                          "ber";

// Copies the UTF-8 code units of u8string() byte for byte into a std::string, so a name held by
// Windows in UTF-16 comes out in the form the program keeps.
std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Reinterprets each byte as char8_t so that fs::path decodes the text as UTF-8 and not in the
// narrow native encoding a plain std::string would be read in.
fs::path FromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A directory of its own under the current one, removed with everything in it.
class WindowsTest : public ::testing::Test {
  protected:
    // The directory name joins the suite, the test and the process id, so two tests or two
    // concurrent runs never share a directory. Anything left there by an earlier run of the same
    // process id is removed first.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::current_path() / (std::string("win-") + info->test_suite_name() + "-" +
                                      info->name() + "-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    // The error_code overload keeps a failed removal, such as a file still held open, from
    // throwing out of teardown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Binary mode writes "\r\n" and "\n" exactly as given. The ASSERT inside this void helper ends
    // only the helper, not the calling test.
    static void WriteFile(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        ASSERT_TRUE(out.good()) << Utf8(path);
    }

    // A file that cannot be opened yields an empty string, because the failed stream's iterator
    // starts at its end.
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Opens an existing file with the given access and share mode, the way another program holding
    // the log would. It returns INVALID_HANDLE_VALUE on failure, and the caller must close the
    // handle with CloseHandle.
    static HANDLE Hold(const fs::path& path, DWORD access, DWORD share) {
        return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    // Only the top level of root_ is scanned, and any name containing ".tmp-" counts as a
    // temporary file left beside its target.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) {
            const std::string name = Utf8(entry.path().filename());
            if (name.find(".tmp-") != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }

    fs::path root_;
};

// A reporter that keeps what it is shown.
class Recorder : public Reporter {
  public:
    // The buttons are ignored. Each message is kept as "caption: text" so a test can check that
    // none were shown.
    void ShowMessage(std::string_view text, std::string_view caption, Buttons) override {
        messages.push_back(std::string(caption) + ": " + std::string(text));
    }
    // A file error also carries its reason in parentheses after the text.
    void ShowFileError(std::string_view text, std::string_view caption,
                       std::string_view reason) override {
        messages.push_back(std::string(caption) + ": " + std::string(text) + " (" +
                           std::string(reason) + ")");
    }
    // Progress and Show calls are accepted and dropped, since no test here checks them.
    void Show(Shown, std::string_view) override {}
    void SetProgressRange(Progress, int, int) override {}
    void SetProgressStep(Progress, int) override {}
    void SetProgressPosition(Progress, int) override {}
    void StepProgress(Progress) override {}

    std::vector<std::string> messages;
};

// "old.log" is a directory, and ListDirectory must mark it with faDirectory, yet the expected list
// still counts it. "notes.txt" and "c.Log" have to be left out by the ".log"/".LOG" rule.
TEST_F(WindowsTest, ListsUtf16NamesInUtf8WithTheLogRuleAndOrder) {
    const fs::path dir = root_ / "Server Logs" / FromUtf8(kUber);
    fs::create_directories(dir / "old.log");
    for (const char* name : {"b.LOG", "a.log", "notes.txt", "c.Log", "\xC3\x84rger.log"}) {
        WriteFile(dir / FromUtf8(name), "x\n");
    }
    // The trailing slash makes the directory a prefix to which each file name is appended, as the
    // expected paths show.
    const std::string directory = Utf8(dir) + "/";

    std::vector<DirEntry> entries;
    int error = 0;
    ASSERT_TRUE(ListDirectory(directory, entries, &error)) << SystemReason(error);
    bool sawDirectory = false;
    bool sawUmlaut = false;
    for (const DirEntry& entry : entries) {
        sawDirectory |= entry.Name == "old.log" && (entry.Attributes & faDirectory) != 0;
        sawUmlaut |= entry.Name == "\xC3\x84rger.log" && (entry.Attributes & faDirectory) == 0;
    }
    EXPECT_TRUE(sawDirectory);
    EXPECT_TRUE(sawUmlaut);

    // ".log" or ".LOG" only, sorted as on Linux: ASCII letters without case, then bytes.
    DataStore store;
    Recorder reporter;
    // Six entries give four matches: a.log, b.LOG, old.log and the multi-byte name. "c.Log" and
    // "notes.txt" do not match.
    ASSERT_EQ(CountLogFiles(store, reporter, directory), 4);
    // a, b and o compare without case. The multi-byte name begins with byte 0xC3, above every
    // ASCII letter, so it sorts last.
    const std::vector<std::string> expected = {directory + "a.log", directory + "b.LOG",
                                               directory + "old.log",
                                               directory + "\xC3\x84rger.log"};
    EXPECT_EQ(store.LogFiles, expected);
    EXPECT_TRUE(reporter.messages.empty());
}

// A path that does not exist and a path running through a regular file must both be classed as a
// missing directory by IsMissingDirectoryError.
TEST_F(WindowsTest, AMissingDirectoryIsToldFromAnUnreadableOne) {
    WriteFile(root_ / "file.log", "x\n");
    for (const std::string& missing :
         {Utf8(root_ / "none") + "/", Utf8(root_ / "file.log") + "/"}) {
        std::vector<DirEntry> entries;
        int error = 0;
        EXPECT_FALSE(ListDirectory(missing, entries, &error)) << missing;
        EXPECT_TRUE(IsMissingDirectoryError(error)) << missing << ": " << SystemReason(error);
    }
}

// The first case holds the file with write access, so OpenForReading must share writing. The
// second case lets the holder share reads only, so OpenForReading must ask for read access alone.
// When the holder shares nothing, the open fails with a sharing violation.
TEST_F(WindowsTest, InputsAreReadBesideTheirWriterAndRefusedWhenHeldWithoutSharing) {
    const fs::path log = root_ / FromUtf8(kUber + ".log");
    WriteFile(log, "first line\n");
    struct Case {
        const char* what;
        DWORD access;
        DWORD share;
        bool readable;
    };
    const Case cases[] = {
        {"a writer sharing reads", GENERIC_WRITE, FILE_SHARE_READ, true},
        {"a reader keeping writers out", GENERIC_READ, FILE_SHARE_READ, true},
        {"a writer sharing nothing", GENERIC_WRITE, 0, false},
        {"a reader sharing nothing", GENERIC_READ, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HANDLE other = Hold(log, c.access, c.share);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        int error = 0;
        FileHandle file = OpenForReading(Utf8(log), &error);
        EXPECT_EQ(file.IsValid(), c.readable);
        if (c.readable) {
            char bytes[64] = {};
            // "first line\n" is 11 bytes, so a single read into the 64-byte buffer returns all of
            // it.
            EXPECT_EQ(ReadFromFile(file.Get(), bytes, sizeof bytes), 11);
            EXPECT_EQ(std::string(bytes, 11), "first line\n");
        } else {
            EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
            const std::string reason = SystemReason(error);
            EXPECT_FALSE(reason.empty());
            // rfind(…, 0) returns 0 only when the reason begins with "Error ", so this check
            // rejects a reason that starts that way.
            EXPECT_NE(reason.rfind("Error ", 0), 0u) << reason; // the system's text
        }
        // The handle is closed in every iteration, so the next case's Hold is not refused by the
        // previous one.
        CloseHandle(other);
    }
}

TEST_F(WindowsTest, ALogGrowingWhileReadIsReadToItsNewEnd) {
    const fs::path log = root_ / "server.log";
    WriteFile(log, "");
    // The writer opens before the reader and shares both reading and writing, so OpenForReading
    // succeeds beside it. The bytes appended after that open must still be visible to the reader.
    HANDLE writer = Hold(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    FileHandle file = OpenForReading(Utf8(log));
    ASSERT_TRUE(file.IsValid());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(writer, "one\r\ntwo\n", 9, &written, nullptr));
    char bytes[32] = {};
    // All 9 bytes come back with the CR intact, so reads do no newline translation.
    EXPECT_EQ(ReadFromFile(file.Get(), bytes, sizeof bytes), 9);
    EXPECT_EQ(std::string(bytes, 9), "one\r\ntwo\n");
    // At the end of the file a read returns 0, not an error.
    EXPECT_EQ(ReadFromFile(file.Get(), bytes, sizeof bytes), 0);
    CloseHandle(writer);
}

// A missing file and a directory must both fail to open with a nonzero error, carry the system's
// message text, and give a nonzero ReadableError.
TEST_F(WindowsTest, OpeningFailsWithTheSystemsReason) {
    fs::create_directories(root_ / "dir.log");
    for (const fs::path& path : {root_ / "missing.log", root_ / "dir.log"}) {
        int error = 0;
        EXPECT_FALSE(OpenForReading(Utf8(path), &error).IsValid()) << Utf8(path);
        EXPECT_NE(error, 0);
        EXPECT_NE(SystemReason(error).rfind("Error ", 0), 0u) << SystemReason(error);
        EXPECT_NE(ReadableError(Utf8(path)), 0);
    }
    // One line, without the final period, as the POSIX texts read ("The system cannot find
    // the file specified" on Windows, "File not found" under Wine).
    int error = 0;
    // Only the error code is wanted here, so the returned handle is not kept.
    OpenForReading(Utf8(root_ / "missing.log"), &error);
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    const std::string reason = SystemReason(error);
    // The reason must be a single line (no CR or LF) with no trailing period.
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
}

// Trace: the first read takes "012" and leaves the position at 3. The read at offset 6 takes
// "6789" and leaves the position at 3. The next sequential read gets the remaining 7 bytes
// "3456789" of the 10. SeekToStart then makes the next read return "01".
TEST_F(WindowsTest, AReadAtAnOffsetLeavesThePositionOfTheSequentialReads) {
    const fs::path log = root_ / "a.log";
    WriteFile(log, "0123456789");
    FileHandle file = OpenForReading(Utf8(log));
    ASSERT_TRUE(file.IsValid());
    char bytes[16] = {};
    ASSERT_EQ(ReadFromFile(file.Get(), bytes, 3), 3);
    EXPECT_EQ(ReadFromFileAt(file.Get(), bytes, 4, 6), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(FilePosition(file.Get()), 3);
    EXPECT_EQ(ReadFromFile(file.Get(), bytes, sizeof bytes), 7);
    EXPECT_EQ(std::string(bytes, 7), "3456789");
    EXPECT_EQ(RegularFileSize(file.Get()), 10);
    ASSERT_TRUE(SeekToStart(file.Get()));
    EXPECT_EQ(ReadFromFile(file.Get(), bytes, 2), 2);
    EXPECT_EQ(std::string(bytes, 2), "01");
}

// Until Commit, the writes go to one ".tmp-" file beside the target and the target keeps its old
// bytes. Commit swaps in the new text unchanged and removes the temporary file. Abort keeps the
// old target and also removes the temporary file.
TEST_F(WindowsTest, AnOutputReplacesItsTargetOnlyWhenComplete) {
    const fs::path target = root_ / FromUtf8(kUber + " list.log");
    WriteFile(target, "old\r\n");
    {
        OutputFile output(Utf8(target));
        ASSERT_TRUE(output.Open());
        output.Write("new\nlines\n");
        EXPECT_EQ(ReadFile(target), "old\r\n");
        // While writing, exactly one temporary file exists in root_.
        EXPECT_EQ(Leftovers().size(), 1u);
        ASSERT_TRUE(output.Commit()) << SystemReason(output.Error());
    }
    EXPECT_EQ(ReadFile(target), "new\nlines\n"); // no CR added
    EXPECT_TRUE(Leftovers().empty());
    {
        OutputFile output(Utf8(target));
        ASSERT_TRUE(output.Open());
        output.Write("abandoned\n");
        output.Abort();
    }
    EXPECT_EQ(ReadFile(target), "new\nlines\n");
    EXPECT_TRUE(Leftovers().empty());
}

// The target is held with no sharing, so Commit fails with a nonzero Error. The old text is kept
// and no temporary file is left behind.
TEST_F(WindowsTest, ATargetHeldWithoutSharingIsKeptAndTheFailureReported) {
    const fs::path target = root_ / "list.log";
    WriteFile(target, "old\n");
    HANDLE other = Hold(target, GENERIC_READ, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OutputFile output(Utf8(target));
    ASSERT_TRUE(output.Open());
    output.Write("new\n");
    EXPECT_FALSE(output.Commit());
    EXPECT_NE(output.Error(), 0);
    // The holder must be closed before ReadFile, since a file held without sharing cannot be
    // opened and ReadFile would return "".
    CloseHandle(other);
    EXPECT_EQ(ReadFile(target), "old\n");
    EXPECT_TRUE(Leftovers().empty());
}

// Everything up to and including the last '\\', '/' or drive colon is kept, and a bare name gives
// "".
TEST(DirectoryPart, TakesEitherSeparatorAndADrive) {
    EXPECT_EQ(DirectoryPart("C:\\Server Logs\\list.log"), "C:\\Server Logs\\");
    EXPECT_EQ(DirectoryPart("logs/list.log"), "logs/");
    EXPECT_EQ(DirectoryPart("C:list.log"), "C:");
    EXPECT_EQ(DirectoryPart("list.log"), "");
}

// tovra.exe beside this program, run with its output and errors in files.
struct TovraRun {
    // This is the exit code of tovra.exe, or 0xFFFFFFFF when the process could not be started.
    DWORD status = 0;
    std::string out;
    std::string err;
};

// Finds tovra.exe in the directory of this test program and runs it with workDir as its current
// directory. Its standard output and errors go to files in workDir, it is waited for without a
// time limit, and then both files are read back.
TovraRun RunTovra(const fs::path& workDir, const std::wstring& arguments) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path program = fs::path(self).parent_path() / L"tovra.exe";
    // bInheritHandle is TRUE so the two file handles pass to the child, which CreateProcessW is
    // told to allow.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const fs::path outPath = workDir / L"stdout.txt";
    const fs::path errPath = workDir / L"stderr.txt";
    // CREATE_ALWAYS empties any output of an earlier run. FILE_SHARE_READ lets the files be read
    // back while a handle is still open.
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    // The quoted program path comes first on the command line. The arguments are appended
    // unchanged, so the caller must quote any of them that hold spaces.
    std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    TovraRun run;
    if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       workDir.c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        run.status = 0xFFFFFFFF;
    }
    // The child has already exited, so once these copies are closed the files hold all of its
    // output.
    CloseHandle(out);
    CloseHandle(err);
    std::ifstream outIn(outPath, std::ios::binary);
    run.out.assign(std::istreambuf_iterator<char>(outIn), {});
    std::ifstream errIn(errPath, std::ios::binary);
    run.err.assign(std::istreambuf_iterator<char>(errIn), {});
    return run;
}

// b.log is held with read and write access and no sharing. The first run must still exit 0, report
// b.log on its error output and read only a.log. The second run, with b.log free, must read both
// files and write nothing to its error output.
TEST_F(WindowsTest, TovraReportsALogHeldWithoutSharingAndReadsTheOthers) {
    const fs::path dir = root_ / FromUtf8(kUber);
    fs::create_directories(dir);
    const std::string lines = "[ZK] Vex] Client IP 82.113.5.20:7778\r\n"
                              "[ZK] Kilo] Client IP 192.168.1.20:7777\r\n";
    WriteFile(dir / "a.log", lines);
    WriteFile(dir / "b.log", lines);
    HANDLE other = Hold(dir / "b.log", GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    const TovraRun held =
        RunTovra(root_, L"parse --dir \"" + dir.filename().wstring() + L"\" --output players.log");
    // The hold is released as soon as the first run ends, so the second run can open b.log.
    CloseHandle(other);
    EXPECT_EQ(held.status, 0u) << held.err;
    // The reported name is the --dir argument joined to the file name with "/", followed by the
    // reason in parentheses.
    EXPECT_NE(held.err.find("Could not open a ZAKM log file. FileName: " + kUber + "/b.log ("),
              std::string::npos)
        << held.err;
    EXPECT_NE(held.out.find("1 of 2 log files read"), std::string::npos) << held.out;
    const std::string oneRead = ReadFile(root_ / "players.log");
    // The player list is still written from the one log that could be read.
    EXPECT_NE(oneRead.find("192.168.1.20"), std::string::npos) << oneRead;

    const TovraRun unheld =
        RunTovra(root_, L"parse --dir \"" + dir.filename().wstring() + L"\" --output players.log");
    EXPECT_EQ(unheld.status, 0u) << unheld.err;
    EXPECT_EQ(unheld.err, "");
    EXPECT_NE(unheld.out.find("2 log files read"), std::string::npos) << unheld.out;
}

TEST_F(WindowsTest, TovraTakesBackslashesAsSeparators) {
    const fs::path dir = root_ / FromUtf8(kUber);
    fs::create_directories(dir);
    WriteFile(dir / "a.log", "[ZK] Vex] Client IP 82.113.5.20:7778\r\n");
    // In the wide literal, "\\\\\"" is two backslashes and a quote. By the Windows command-line
    // rule, an even run of backslashes before a quote halves, so the argument ends in a single
    // backslash used as a separator.
    const std::wstring logs = L" --dir \"" + dir.filename().wstring() + L"\\\\\"";

    // The output name is given without an extension, and the check reads players.log, so ".log"
    // must be added.
    const TovraRun written = RunTovra(root_, L"parse" + logs + L" --output players");
    EXPECT_EQ(written.status, 0u) << written.err;
    EXPECT_EQ(written.err, "");
    EXPECT_NE(ReadFile(root_ / "players.log").find("82.113.5.20"), std::string::npos);

    // A name ending in a backslash is taken as a directory and refused with exit status 2.
    const TovraRun folder = RunTovra(root_, L"parse" + logs + L" --output out\\");
    EXPECT_EQ(folder.status, 2u);
    EXPECT_NE(folder.err.find("--output needs a file name, not a directory"), std::string::npos)
        << folder.err;
}

// `tovra watch --poll` under Windows: started, a flagged player joins, the alert is
// printed, and Ctrl+Break ends it with status 0 (where a console can send it).
TEST_F(WindowsTest, TovraWatchRaisesAnAlertAndStopsOnCtrlBreak) {
    const fs::path dir = root_ / "logs";
    fs::create_directories(dir);
    // The first line flags the player and address. The JOIN line expected later matches by that
    // address under another name.
    WriteFile(dir / "s.log", "[Cheat Package] Kilo, 192.168.1.20:7777, Pack: Aimbot.u\r\n");
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path program = fs::path(self).parent_path() / L"tovra.exe";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const fs::path outPath = root_ / L"stdout.txt";
    const fs::path errPath = root_ / L"stderr.txt";
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring commandLine =
        L"\"" + program.wstring() + L"\" watch --dir logs --poll 0.1 --no-history";
    PROCESS_INFORMATION process{};
    // A process group of its own, so that Ctrl+Break reaches it alone.
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                               CREATE_NEW_PROCESS_GROUP, nullptr, root_.c_str(), &startup,
                               &process));
    // The parent's copies of the handles are closed at once, and the child keeps its inherited
    // ones.
    CloseHandle(out);
    CloseHandle(err);
    // Waits (at most 20 s: a generous bound) until the file holds text.
    const auto waitFor = [&](const fs::path& path, const std::string& text) {
        // Each try reopens the file, which the child's handle allows because it shares reading.
        for (int i = 0; i < 200; ++i) {
            if (ReadFile(path).find(text) != std::string::npos) {
                return true;
            }
            Sleep(100);
        }
        return false;
    };
    // The line is appended only after "following" appears on the error output, so it reaches the
    // watch as growth of the log.
    const bool following = waitFor(errPath, "following");
    if (following) {
        // Appending in binary mode keeps the CRLF as written.
        std::ofstream log(dir / "s.log", std::ios::binary | std::ios::app);
        log << "Log: Kilo2] Client IP 192.168.1.20:7777\r\n";
    }
    // The wait for the alert is skipped when the watch never started.
    const bool alerted = following && waitFor(outPath, "JOIN");
    // Ctrl+Break needs a console shared with the watch; Wine without a terminal has
    // none to send it through (and Wine 8 sends none to a process group), so there the
    // watch is ended from outside and only its start and its alert are checked.
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) != 0;
    if (!sent) {
        std::fprintf(stderr,
                     "note: Ctrl+Break could not be sent (error %lu); the watch is "
                     "ended from outside\n",
                     GetLastError());
    }
    // When the event was sent, the test waits up to 10 s for the watch to end. Otherwise it only
    // checks once before terminating the process.
    const bool ended = WaitForSingleObject(process.hProcess, sent ? 10000 : 0) == WAIT_OBJECT_0;
    if (!ended) {
        // TerminateProcess sets the exit code to 99, which is why the status is checked only when
        // Ctrl+Break was sent.
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_TRUE(following) << ReadFile(errPath);
    EXPECT_TRUE(alerted) << ReadFile(errPath);
    if (sent) {
        EXPECT_TRUE(ended);
        EXPECT_EQ(status, 0u) << ReadFile(errPath);
    }
    // The exact output must be one line for the join, with the flagged package and "s.log:2", the
    // file and line of the appended line. This holds whichever way the watch was ended.
    EXPECT_EQ(ReadFile(outPath), "-  JOIN  Kilo2  192.168.1.20  identity 1 by address, flagged: "
                                 "[Cheat Package]Aimbot.u  s.log:2\n");
}

} // namespace
} // namespace tovra
