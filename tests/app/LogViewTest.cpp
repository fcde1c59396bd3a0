// "Show in Log": the read-only log view, offscreen.
#include "app/LogView.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovra::testing {
namespace {

using app::LogLinesModel;
using app::LogView;

// Exercises LogView, which opens a log at a byte offset under a given line number, holds a window
// of lines around that line in its LogLinesModel, and reads more as its table scrolls. WriteLines
// uses pwrite to put numbered CR LF lines at a byte offset, and returns each line's start offset
// and text. Tests can then pass a line's exact offset to Open and compare cells with what was
// written. Column 0 shows the line number, with a marker on the marked line, and column 1 the
// text. The tests cover a log of about 1 GiB with a leading hole, bounded scrolling, messages for
// gone, shortened and changed logs, and how text is shown and copied.
struct Written {
    std::vector<std::uint64_t> Offsets; // of each line written
    // Each line's text without its CR LF.
    std::vector<std::string> Texts;
};

// Lines "Connect 192.168.1.<n> line <n>" with CR LF ends, written at offset of path.
Written WriteLines(const std::string& path, std::uint64_t offset, int count) {
    Written written;
    std::string bytes;
    for (int i = 1; i <= count; ++i) {
        std::string text = "ScriptLog: Connect 192.168.1." + std::to_string(i % 250) + " line " +
                           std::to_string(i);
        // This is taken before the line is appended, so each entry is where that line begins in
        // the file.
        written.Offsets.push_back(offset + bytes.size());
        written.Texts.push_back(text);
        bytes += text + "\r\n";
    }
    // Without O_TRUNC, bytes already in the file stay. A pwrite past the end leaves a hole, which
    // reads back as NUL bytes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    return written;
}

// A cell as shown, in UTF-8.
std::string Cell(const LogView& view, int row, int column) {
    // Takes the display text of the cell as a QString and converts it to UTF-8.
    return view.Model().data(view.Model().index(row, column)).toString().toStdString();
}

TEST(LogView, OpensAGigabyteLogNearItsEndAtTheMarkedLine) {
    TempDir dir;
    const std::string path = dir / "Server-2006-01-14.log";
    // 1 GiB: a hole (read back as NUL bytes, no line ends) and then 300 lines.
    const std::uint64_t start = (std::uint64_t{1} << 30) - 300 * 40;
    const Written lines = WriteLines(path, start, 300);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(lines.Offsets.back() + 40)), 0);

    LogView view;
    view.show();
    // The numbers shown come from the 1000250 passed to Open, not from counting lines in the file.
    const int target = 249; // line 250 of those written
    ASSERT_TRUE(view.Open(path, lines.Offsets[target], 1000250));
    EXPECT_EQ(view.Message().toStdString(), "");
    EXPECT_EQ(view.Heading().toStdString(), path + ", line 1000250");
    EXPECT_EQ(view.windowTitle().toStdString(), "Server-2006-01-14.log - Log");

    const int marked = view.Model().MarkedRow();
    ASSERT_GE(marked, 0);
    EXPECT_EQ(Cell(view, marked, 1), lines.Texts[target]);
    EXPECT_EQ(Cell(view, marked, 0), "\u25B6 1000250");
    EXPECT_EQ(view.Table().currentIndex().row(), marked);
    EXPECT_TRUE(view.Table().selectionModel()->isRowSelected(marked, {}));
    // Its neighbours, numbered from it, up to the end of the file.
    ASSERT_EQ(view.Model().rowCount() - marked - 1, 300 - target - 1);
    EXPECT_EQ(Cell(view, marked - 1, 1), lines.Texts[target - 1]);
    EXPECT_EQ(Cell(view, marked - 1, 0), "1000249");
    EXPECT_EQ(Cell(view, marked + 1, 1), lines.Texts[target + 1]);
    EXPECT_EQ(Cell(view, marked + 1, 0), "1000251");
    EXPECT_EQ(Cell(view, view.Model().rowCount() - 1, 1), lines.Texts.back());
    // kAround lines are held before the marked line, and 249 lines exist before it.
    EXPECT_EQ(marked, LogView::kAround);
    // The marked line is in sight.
    const QRect shown = view.Table().visualRect(view.Model().index(marked, 1));
    // The marked row's rectangle overlaps the viewport, so opening scrolled it into sight.
    EXPECT_TRUE(view.Table().viewport()->rect().intersects(shown));
}

TEST(LogView, ScrollingReadsMoreAndHoldsABoundedNumberOfLines) {
    TempDir dir;
    const std::string path = dir / "Server.log";
    const Written lines = WriteLines(path, 0, 12000);
    LogView view;
    view.show();
    ASSERT_TRUE(view.Open(path, lines.Offsets[2999], 3000));
    EXPECT_EQ(view.Model().rowCount(), 2 * LogView::kAround + 1);

    // Scrolled to the top: the lines before are read, and the line at the top stays.
    QScrollBar& bar = *view.Table().verticalScrollBar();
    bar.setValue(bar.minimum());
    EXPECT_EQ(view.Model().rowCount(), 3 * LogView::kAround + 1);
    EXPECT_EQ(Cell(view, 0, 0), "2800");
    // rowAt(0) is the row at the viewport's top. Before reading, the first held line was 3000 -
    // kAround. Since 2800 is now first and 2900 is at the top, kAround is 100, and the view kept
    // the old top line in place.
    EXPECT_EQ(Cell(view, view.Table().rowAt(0), 0), "2900") << "the line that was at the top";

    // To the end of the file, never holding more than the limit.
    for (int i = 0; i < 100 && view.Model().Last().Number < 12000; ++i) {
        bar.setValue(bar.maximum());
        ASSERT_LE(view.Model().rowCount(), LogView::kMostLines);
    }
    EXPECT_EQ(Cell(view, view.Model().rowCount() - 1, 1), lines.Texts.back());
    EXPECT_EQ(view.Model().rowCount(), LogView::kMostLines);
    EXPECT_EQ(view.Model().MarkedRow(), -1) << "let go with the lines far above";
    // And back up: the lines let go are read again.
    const std::uint64_t firstHeld = view.Model().First().Number;
    bar.setValue(bar.minimum());
    EXPECT_EQ(view.Model().First().Number, firstHeld - LogView::kAround);
    // Adjacent rows must have consecutive numbers, with no gap or repeat where the lines read
    // again were joined.
    for (int row = 1; row < view.Model().rowCount(); ++row) {
        ASSERT_EQ(view.Model().Line(row).Number, view.Model().Line(row - 1).Number + 1);
    }
}

// Open returns false, with a message and an empty model, when the log is gone or too short. It
// returns true when the offset falls inside a line, marking that line without a number.
TEST(LogView, SaysWhyALineCannotBeShown) {
    TempDir dir;
    const std::string path = dir / "Server.log";
    const Written lines = WriteLines(path, 0, 10);
    struct Case {
        const char* name;
        std::string file;
        std::uint64_t offset;
        bool shown;
        std::string message;
    };
    const Case cases[] = {
        {"gone", dir / "Gone.log", 0, false,
         "Can't open the log " + dir / "Gone.log" + ": No such file or directory."},
        {"shortened", path, 5000, false,
         "The log is shorter now (" +
             std::to_string(lines.Offsets.back() + lines.Texts.back().size() + 2) +
             " bytes) than when it was read: the line at byte 5000 is no longer there."},
        {"changed", path, lines.Offsets[4] + 3, true,
         "The log has changed since it was read: no line begins at byte " +
             std::to_string(lines.Offsets[4] + 3) +
             " any more. Marked is the line that holds that byte now; line numbers are not "
             "known."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogView view;
        EXPECT_EQ(view.Open(c.file, c.offset, 5), c.shown);
        EXPECT_EQ(view.Message().toStdString(), c.message);
        if (c.shown) {
            const int marked = view.Model().MarkedRow();
            ASSERT_GE(marked, 0);
            EXPECT_EQ(Cell(view, marked, 1), lines.Texts[4]);
            EXPECT_EQ(Cell(view, marked, 0), "\u25B6 ");
        } else {
            EXPECT_EQ(view.Model().rowCount(), 0);
        }
    }
}

TEST(LogView, CutsAHugeLineShowsTextAsWrittenAndCopiesTheSelection) {
    TempDir dir;
    const std::string path = dir / "Server.log";
    // Windows-1252 text, a tab and a control byte, a line of 1 MB, LF and CR LF ends.
    const std::string huge(1 << 20, 'A');
    // Byte 0xE9 is shown as é and 0x80 as €. The 1 MiB line of 'A' ends in a bare LF, and the last
    // line in CR LF.
    testing::WriteFile(path, "Caf\xE9 \x80 \"K\x01ilo\"\tX\r\n" + huge + "\nlast\r\n");
    LogView view;
    ASSERT_TRUE(view.Open(path, 0, 1));
    ASSERT_EQ(view.Model().rowCount(), 3);
    // The tab is shown as two spaces, and the control byte 0x01 as the symbol U+2401.
    EXPECT_EQ(Cell(view, 0, 1), "Caf\u00E9 \u20AC \"K\u2401ilo\"  X");
    // A long line is cut to its first 4096 characters, followed by " …".
    EXPECT_EQ(Cell(view, 1, 1), std::string(4096, 'A') + " \u2026");
    EXPECT_EQ(Cell(view, 2, 1), "last");
    EXPECT_EQ(Cell(view, 2, 0), "3");

    // Row 0 is already selected as the marked line at offset 0, so this adds row 2, and row 1
    // stays out of the copy.
    view.Table().selectionModel()->select(view.Model().index(2, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keySequence(&view.Table(), QKeySequence::Copy);
    // The copy gives the text as written, with the real tab and control character and an LF after
    // each line, not the shown substitutes.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Caf\u00E9 \u20AC \"K\u0001ilo\"\tX\nlast\n");
}

} // namespace
} // namespace tovra::testing
