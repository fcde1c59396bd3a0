#include "logs/LogExcerpt.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace tovra {
namespace {

using testing::TempDir;
using testing::WriteFile;

struct Line {
    std::uint64_t Offset;
    std::string Text;
};

// A log of lines of varying length with CR LF and LF ends that runs over several of the
// reader's blocks, and where each line begins.
std::string MakeLog(int count, std::vector<Line>& lines) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        std::string text = "line " + std::to_string(i + 1) + " " + std::string(i % 97, 'x');
        lines.push_back({bytes.size(), text});
        bytes += text + (i % 3 == 0 ? "\r\n" : "\n");
    }
    return bytes;
}

std::vector<std::string> Texts(const ExcerptLines& read) {
    std::vector<std::string> texts;
    for (const ExcerptLine& line : read.Lines) {
        texts.push_back(line.Text);
    }
    return texts;
}

TEST(LogExcerpt, ReadsEveryLineAroundAnyLineAcrossBlocks) {
    TempDir dir;
    std::vector<Line> lines;
    const std::string bytes = MakeLog(4000, lines); // about 200 KB: four blocks
    WriteFile(dir / "Server.log", bytes);
    // The first and last lines, and the lines on both sides of a block seam.
    std::vector<std::size_t> targets{0, lines.size() - 1};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].Offset / 65536 != lines[i - 1].Offset / 65536) {
            targets.push_back(i - 1);
            targets.push_back(i);
        }
    }
    ASSERT_GE(targets.size(), 6u);
    for (const std::size_t target : targets) {
        SCOPED_TRACE("line " + std::to_string(target + 1));
        LogExcerpt excerpt;
        ASSERT_EQ(excerpt.Open(dir / "Server.log", lines[target].Offset, target + 1),
                  LogExcerpt::Status::Ok);
        const ExcerptLine& at = excerpt.Target();
        EXPECT_EQ(at.Text, lines[target].Text);
        EXPECT_EQ(at.Number, target + 1);
        EXPECT_FALSE(at.Cut);

        const ExcerptLines before = excerpt.Before(at, 5000);
        const ExcerptLines after = excerpt.After(at, 5000);
        EXPECT_TRUE(before.Ends);
        EXPECT_TRUE(after.Ends);
        ASSERT_EQ(before.Lines.size(), target);
        ASSERT_EQ(after.Lines.size(), lines.size() - target - 1);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const ExcerptLine& got = i < target    ? before.Lines[i]
                                     : i == target ? at
                                                   : after.Lines[i - target - 1];
            ASSERT_EQ(got.Text, lines[i].Text) << "line " << i + 1;
            ASSERT_EQ(got.Offset, lines[i].Offset) << "line " << i + 1;
            ASSERT_EQ(got.Number, i + 1);
        }
        // A few at a time, as scrolling asks for them, reaches the same lines.
        if (target >= 3) {
            const ExcerptLines three = excerpt.Before(at, 3);
            EXPECT_FALSE(three.Ends);
            EXPECT_EQ(Texts(three),
                      (std::vector<std::string>{lines[target - 3].Text, lines[target - 2].Text,
                                                lines[target - 1].Text}));
            const ExcerptLines next = excerpt.Before(three.Lines.front(), 1);
            ASSERT_EQ(next.Lines.size(), 1u);
            EXPECT_EQ(next.Lines[0].Text, lines[target - 4 + 0].Text);
        }
    }
}

TEST(LogExcerpt, SaysWhenTheLineIsNoLongerThere) {
    TempDir dir;
    const std::string log = "first\r\nsecond line\r\nthird\n";
    WriteFile(dir / "Server.log", log);
    struct Case {
        const char* name;
        std::string file;
        std::uint64_t offset;
        LogExcerpt::Status status;
        std::string text;     // the line shown
        std::uint64_t number; // and its number
    };
    const Case cases[] = {
        {"at a line", "Server.log", 7, LogExcerpt::Status::Ok, "second line", 2},
        {"at the first line", "Server.log", 0, LogExcerpt::Status::Ok, "first", 2},
        {"file gone", "Gone.log", 0, LogExcerpt::Status::CannotOpen, "", 0},
        {"shortened to the offset", "Server.log", log.size(), LogExcerpt::Status::Shorter, "", 0},
        {"shortened before the offset", "Server.log", 5000, LogExcerpt::Status::Shorter, "", 0},
        // The file changed: the line that now holds the byte, without a number.
        {"not at a line start", "Server.log", 10, LogExcerpt::Status::Moved, "second line", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogExcerpt excerpt;
        EXPECT_EQ(excerpt.Open(dir / c.file, c.offset, 2), c.status);
        EXPECT_EQ(excerpt.Target().Text, c.text);
        EXPECT_EQ(excerpt.Target().Number, c.number);
    }
    LogExcerpt gone;
    gone.Open(dir / "Gone.log", 0, 1);
    EXPECT_EQ(gone.Error(), ENOENT);
    // A changed file still shows its neighbours, unnumbered.
    LogExcerpt moved;
    ASSERT_EQ(moved.Open(dir / "Server.log", 10, 2), LogExcerpt::Status::Moved);
    const ExcerptLines before = moved.Before(moved.Target(), 10);
    ASSERT_EQ(before.Lines.size(), 1u);
    EXPECT_EQ(before.Lines[0].Text, "first");
    EXPECT_EQ(before.Lines[0].Number, 0u);
}

TEST(LogExcerpt, EndsNulsAndEmptyLines) {
    TempDir dir;
    // NUL bytes dropped as the parse run drops them, empty lines kept, a CR alone kept
    // in the text, a last line without LF shown.
    const char bytes[] = "a\0b\r\n\n\r\nc\rd\nno end";
    WriteFile(dir / "Server.log", std::string(bytes, sizeof bytes - 1));
    LogExcerpt excerpt;
    ASSERT_EQ(excerpt.Open(dir / "Server.log", 0, 1), LogExcerpt::Status::Ok);
    EXPECT_EQ(excerpt.Target().Text, "ab");
    const ExcerptLines after = excerpt.After(excerpt.Target(), 10);
    EXPECT_TRUE(after.Ends);
    EXPECT_EQ(Texts(after), (std::vector<std::string>{"", "", "c\rd", "no end"}));
    EXPECT_EQ(after.Lines.back().Number, 5u);
    EXPECT_EQ(after.Lines.back().End, sizeof bytes - 1);
}

TEST(LogExcerpt, LongLinesAreCutAndBounded) {
    TempDir dir;
    const std::string longLine(200000, 'L'); // past the shown limit
    const std::string endless(3000000, 'E'); // past the scan limit
    const std::string log = "before\n" + longLine + "\r\nabcd\r\nafter\n" + endless + "\nlast\n";
    WriteFile(dir / "Server.log", log);
    LogExcerpt::Limits limits;
    limits.ShownBytes = 4;
    limits.ScanBytes = 1 << 20;
    LogExcerpt excerpt(limits);
    ASSERT_EQ(excerpt.Open(dir / "Server.log", 7, 2), LogExcerpt::Status::Ok);
    EXPECT_EQ(excerpt.Target().Text, "LLLL");
    EXPECT_TRUE(excerpt.Target().Cut);
    EXPECT_EQ(excerpt.Target().End, 7 + longLine.size() + 2);

    const ExcerptLines after = excerpt.After(excerpt.Target(), 10);
    // A line of exactly the limit before its CR LF is whole; a line whose end lies
    // past the scan limit ends the reading.
    ASSERT_EQ(after.Lines.size(), 3u);
    EXPECT_EQ(after.Lines[0].Text, "abcd");
    EXPECT_FALSE(after.Lines[0].Cut);
    EXPECT_EQ(after.Lines[1].Text, "afte");
    EXPECT_TRUE(after.Lines[1].Cut);
    EXPECT_EQ(after.Lines[2].Text, "EEEE");
    EXPECT_EQ(after.Lines[2].End, ExcerptLine::kUnknown);
    EXPECT_TRUE(after.Ends);

    // From the line after it, the start of that line is not sought past the limit.
    LogExcerpt last(limits);
    const std::uint64_t lastOffset = log.size() - 5;
    ASSERT_EQ(last.Open(dir / "Server.log", lastOffset, 6), LogExcerpt::Status::Ok);
    EXPECT_EQ(last.Target().Text, "last");
    const ExcerptLines before = last.Before(last.Target(), 10);
    EXPECT_TRUE(before.Lines.empty());
    EXPECT_TRUE(before.Ends);
}

} // namespace
} // namespace tovra
