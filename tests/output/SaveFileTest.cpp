/*
 * Tests output writing. WriteOutputFile fills a file through a callback on an OutputFile; it
 * replaces an existing file whole and keeps its mode, and on failure it reports one "File Error"
 * message and leaves the old content and no stray file. WithExtension decides the written name,
 * and CreateFileQuestion decides whether a missing file needs a confirmation prompt. AskAndWrite
 * shows the host's report dialog, set up from a ReportOutput, and maps a cancelled dialog to
 * Outcome::Cancelled without calling the writer.
 */
#include "output/SaveFile.h"
#include "commands/CommandResult.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra {
namespace {

using testing::ListNames;
using testing::ReadFile;
using testing::ScriptedHost;
using testing::TempDir;
using testing::WriteFile;

TEST(SaveFile, ANewOutputGetsWhatTheUmaskLeavesAndAReplacedOneKeepsItsMode) {
    TempDir dir;
    // Under umask 027 a newly created output is expected to end up 0640.
    const mode_t previous = ::umask(027);
    ScriptedHost host;
    const auto write = [&](const std::string& path) {
        return WriteOutputFile(host, path, [](OutputFile& out) { out.Write("x\r\n"); });
    };
    const auto mode = [](const std::string& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    EXPECT_TRUE(write(dir / "new.pkg"));
    WriteFile(dir / "old.pkg", "old");
    // 0604 is not a mode the umask would yield, so finding it afterwards shows the mode was
    // carried over from the replaced file.
    ASSERT_EQ(::chmod((dir / "old.pkg").c_str(), 0604), 0);
    EXPECT_TRUE(write(dir / "old.pkg"));
    // The umask is the process's own: writing an output leaves it as it was.
    EXPECT_EQ(::umask(previous), 027u);
    EXPECT_EQ(mode(dir / "new.pkg"), 0640u);
    EXPECT_EQ(mode(dir / "old.pkg"), 0604u);
    EXPECT_EQ(ReadFile(dir / "old.pkg"), "x\r\n");
}

// The extension is appended unless the name already ends with it exactly or in all upper case. So
// "report.Pkg" gains ".pkg", while "pkg" with no dot gains it too.
TEST(SaveFile, ExtensionRule) {
    struct Case {
        std::string_view chosen;
        std::string_view written;
    };
    const Case cases[] = {
        {"report", "report.pkg"},
        {"report.pkg", "report.pkg"},
        {"REPORT.PKG", "REPORT.PKG"},
        {"report.Pkg", "report.Pkg.pkg"},
        {"pkg", "pkg.pkg"},
        {".pkg", ".pkg"},
        {"dir.pkg/report", "dir.pkg/report.pkg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WithExtension(c.chosen, ".pkg"), c.written) << c.chosen;
    }
    EXPECT_EQ(WithExtension("conns.Log", ".log"), "conns.Log.log");
    EXPECT_EQ(WithExtension("conns.LOG", ".log"), "conns.LOG");
}

TEST(SaveFile, CreateQuestionOnlyForANewFileOfAPromptingRequest) {
    TempDir dir;
    WriteFile(dir / "old.pkg", "x");
    // The question names only the final path component, not the directory.
    EXPECT_EQ(CreateFileQuestion(true, dir / "new.pkg"),
              "new.pkg\nThis file does not exist.\nCreate a new file?");
    EXPECT_EQ(CreateFileQuestion(true, "new.log"),
              "new.log\nThis file does not exist.\nCreate a new file?");
    EXPECT_EQ(CreateFileQuestion(true, dir / "old.pkg"), std::nullopt);
    EXPECT_EQ(CreateFileQuestion(false, dir / "new.pkg"), std::nullopt);
}

TEST(SaveFile, SetsUpTheDialogAndCancelWritesNothing) {
    TempDir dir;
    ScriptedHost host;
    // The window's report dialog as an earlier command left it.
    testing::FileDialog& dialog = host.Dialog(FileUse::ReportToWrite);
    // Stale values from an earlier command; the checks below expect the name cleared and
    // PromptCreate turned back on.
    dialog.FileName = "left over";
    dialog.PromptCreate = false;
    // Scripts the dialog to be cancelled.
    host.AnswerDialog(std::nullopt);
    bool wrote = false;
    const CommandResult result = AskAndWrite(
        host, {Outcome::NoOutput, ReportOutput("Save Package Info", "Package Files (*.pkg)|*.PKG",
                                               ".pkg", [&](OutputFile&) { wrote = true; })});
    EXPECT_EQ(result.outcome, Outcome::Cancelled);
    EXPECT_FALSE(wrote);
    ASSERT_EQ(host.dialogsShown.size(), 1u);
    EXPECT_EQ(host.dialogsShown[0].Title, "Save Package Info");
    EXPECT_EQ(host.dialogsShown[0].Filter, "Package Files (*.pkg)|*.PKG");
    EXPECT_TRUE(host.dialogsShown[0].PromptCreate);
    EXPECT_EQ(host.dialogsShown[0].FileName, "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(ListNames(dir.Path()), "");
}

TEST(SaveFile, ReplacesAnExistingFileCompletely) {
    TempDir dir;
    WriteFile(dir / "report.pkg", "a much longer old content\r\n");
    ScriptedHost host;
    // The chosen name has no extension, so the file written is report.pkg; the longer old content
    // leaves no tail behind.
    host.AnswerDialog(dir / "report");
    const CommandResult result = AskAndWrite(
        host, {Outcome::NoOutput,
               ReportOutput("t", "f", ".pkg", [](OutputFile& out) { out.Write("new\r\n"); })});
    EXPECT_EQ(result.outcome, Outcome::Written);
    EXPECT_EQ(result.path, dir / "report.pkg");
    EXPECT_EQ(ReadFile(dir / "report.pkg"), "new\r\n");
    EXPECT_EQ(ListNames(dir.Path()), "report.pkg\n");
}

struct FailureCase {
    std::string name;
    std::string target; // relative to the temporary directory
};

TEST(SaveFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    TempDir dir;
    WriteFile(dir / "old.pkg", "old bytes\r\n");
    ASSERT_EQ(::mkdir((dir / "adir.pkg").c_str(), 0755), 0);
    // Each case makes opening or creating the target fail in a different way.
    const std::vector<FailureCase> cases = {
        {"missing directory", "missing/report.pkg"},
        {"the target is a directory", "adir.pkg"},
        {"a file where a directory should be", "old.pkg/report.pkg"},
    };
    for (const FailureCase& c : cases) {
        ScriptedHost host;
        const bool written =
            WriteOutputFile(host, dir / c.target, [](OutputFile& out) { out.Write("new\r\n"); });
        EXPECT_FALSE(written) << c.name;
        ASSERT_EQ(host.messages.size(), 1u) << c.name;
        EXPECT_EQ(host.messages[0].Text,
                  "Can't perform one of the following file operations: Open, Seek, Read, Close.");
        EXPECT_EQ(host.messages[0].Caption, "File Error");
        EXPECT_EQ(ReadFile(dir / "old.pkg"), "old bytes\r\n") << c.name;
        // The listings show that no temporary or partial file was left in the directory or inside
        // adir.pkg.
        EXPECT_EQ(ListNames(dir.Path()), "adir.pkg\nold.pkg\n") << c.name;
        EXPECT_EQ(ListNames(dir / "adir.pkg"), "") << c.name;
    }
}

TEST(SaveFile, AFileSizeLimitHitMidFileKeepsTheOldFile) {
    TempDir dir;
    const std::string old = "old bytes\r\n";
    WriteFile(dir / "list.log", old);
    // The limit applies to the whole process, so the write runs in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ignoring SIGXFSZ turns a write past the limit into an error return instead of the signal
        // ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        ScriptedHost host;
        const bool written = WriteOutputFile(host, dir / "list.log", [](OutputFile& out) {
            const std::string line(99, 'x');
            // 5000 lines of 101 bytes make 505000 bytes, well past the 100000-byte limit, so the
            // failure comes partway through the file.
            for (int i = 0; i < 5000; ++i) {
                out.Write(line + "\r\n");
            }
        });
        const bool ok = !written && host.messages.size() == 1;
        // _exit leaves the child without running the test framework's exit handlers; its status
        // carries the result to the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent sees the old content and no other file, so the failed write did not touch
    // list.log.
    EXPECT_EQ(ReadFile(dir / "list.log"), old);
    EXPECT_EQ(ListNames(dir.Path()), "list.log\n");
}

} // namespace
} // namespace tovra
