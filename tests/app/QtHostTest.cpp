// The Qt host on its own: filters for Qt's file dialog, the progress bars and the
// throttled event pump.
#include "app/QtHost.h"
#include "ModalAnswers.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace tovra::testing {
namespace {

using app::QtHost;
using app::QtNameFilters;

TEST(QtHost, FiltersOfferEveryPatternInBothCases) {
    struct Case {
        std::string filter;
        QStringList expected;
    };
    // Each case pairs a '|' separated label/pattern string with the Qt filters expected. Patterns
    // split on ';' appear in lower then upper case, for example "*.txt;*.Log" becomes "*.txt *.TXT
    // *.log *.LOG". "*.*" is listed once. An empty string or a label without patterns gives no
    // filter.
    const Case cases[] = {
        {"Package Files (*.pkg)|*.PKG", {"Package Files (*.pkg *.PKG)"}},
        {"Log files (*.log)|*.LOG", {"Log files (*.log *.LOG)"}},
        {"Text|*.txt;*.Log|All (*.*)|*.*", {"Text (*.txt *.TXT *.log *.LOG)", "All (*.*)"}},
        {"", {}},
        {"No pattern", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
    }
}

// window is declared first, so it exists before the edits, bars and host are built from it and is
// destroyed after host. The edits and bars are its children, so it deletes them.
struct HostWindow {
    QWidget window;
    QLineEdit* boxes[4];
    QProgressBar* bars[2];
    QtHost host;

    HostWindow()
        : boxes{new QLineEdit(&window), new QLineEdit(&window), new QLineEdit(&window),
                new QLineEdit(&window)},
          bars{new QProgressBar(&window), new QProgressBar(&window)},
          host(&window, {boxes[0], boxes[1], boxes[2], boxes[3]}, {bars[0], bars[1]}) {}
};

TEST(QtHost, AFileErrorShowsTheSystemsReasonInView) {
    HostWindow w;
    QString caption;
    QString text;
    QString detail;
    ModalAnswers answers({[&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        detail = box->informativeText();
        box->button(QMessageBox::Ok)->click();
    }});
    w.host.ShowFileError("Could not open a ZAKM log file. FileName: /logs/a.log", "File Error",
                         "Permission denied");
    EXPECT_TRUE(answers.AllAnswered());
    EXPECT_EQ(caption, QStringLiteral("File Error"));
    EXPECT_EQ(text, QStringLiteral("Could not open a ZAKM log file. FileName: /logs/a.log"));
    EXPECT_EQ(detail, QStringLiteral("Reason: Permission denied"));
}

TEST(QtHost, ProgressBarsStepAndNeverShowABusyBar) {
    HostWindow w;
    QProgressBar* files = w.bars[0];
    // With step 1 and range 0..3, five steps from 0 would reach 5; the value must stop at the
    // maximum, 3.
    w.host.SetProgressStep(Progress::Files, 1);
    w.host.SetProgressRange(Progress::Files, 0, 3);
    w.host.SetProgressPosition(Progress::Files, 0);
    for (int i = 0; i < 5; ++i) {
        w.host.StepProgress(Progress::Files);
    }
    EXPECT_EQ(files->maximum(), 3);
    EXPECT_EQ(files->value(), 3); // full, and no further

    // No log files: an empty bar, not Qt's busy animation of a 0..0 range.
    w.host.SetProgressRange(Progress::Files, 0, 0);
    w.host.SetProgressPosition(Progress::Files, 0);
    w.host.StepProgress(Progress::Files);
    // A 0..0 range would make Qt draw a busy bar; the host must leave minimum below maximum and
    // the value at the minimum.
    EXPECT_LT(files->minimum(), files->maximum());
    EXPECT_EQ(files->value(), files->minimum());
}

TEST(QtHost, StatusTextReplacesTheWholeBox) {
    HostWindow w;
    // The second Show replaces "12" with "3" rather than appending. LogFileCount goes to box 1 and
    // LogDirectory to box 0, as the checks below read them.
    w.host.Show(Shown::LogFileCount, "12");
    w.host.Show(Shown::LogFileCount, "3");
    w.host.Show(Shown::LogDirectory, "/srv/ut/Logs/");
    EXPECT_EQ(w.boxes[1]->text(), QStringLiteral("3"));
    EXPECT_EQ(w.boxes[0]->text(), QStringLiteral("/srv/ut/Logs/"));
}

TEST(QtHost, PendingEventsAreProcessedAtMostEveryThirtyMilliseconds) {
    HostWindow w;
    // A zero-interval timer fires once in every pass of the event loop.
    int passes = 0;
    QTimer everyPass;
    QObject::connect(&everyPass, &QTimer::timeout, [&passes] { ++passes; });
    // A zero-interval timer runs once per pass of the event loop, so passes counts how many times
    // ProcessMessages actually pumped events.
    everyPass.start(0);

    QElapsedTimer clock;
    clock.start();
    long calls = 0;
    while (clock.elapsed() < 200) {
        w.host.ProcessMessages();
        ++calls;
    }
    const qint64 elapsed = clock.elapsed();
    // Over 10000 calls in 200 ms shows a throttled call returns at once without pumping.
    EXPECT_GT(calls, 10000);
    EXPECT_GE(passes, 2) << "events must still be processed during a long command";
    // One pass per 30 ms plus two of slack: after 200 ms, at most 200/30 + 2 = 8 passes.
    EXPECT_LE(passes, elapsed / 30 + 2);
}

} // namespace
} // namespace tovra::testing
