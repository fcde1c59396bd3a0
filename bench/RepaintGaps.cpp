// repaint-gaps: runs "Parse Log Files" over a directory in the real window, on its
// worker thread as the menu item does, and times the window's own thread meanwhile: a
// 5 ms timer fires in the window's event loop, where the window repaints, so the longest
// gap between two of its firings bounds how long the window can go without a repaint
// (a zero-interval timer would keep the window's thread busy and measure the machine's
// scheduler instead). Also counts the repaints of the progress bar of the log files.
#include "app/CommandWorker.h"
#include "app/MainWindow.h"
#include "commands/Commands.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    long paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "Usage: repaint-gaps LOG_DIRECTORY OUTPUT_FILE\n"
                             "       repaint-gaps --idle SECONDS  (the same window, no command:\n"
                             "       what the machine's load alone costs)\n");
        return 2;
    }
    const bool idle = std::string(argv[1]) == "--idle";
    std::string logDirectory = argv[1];
    if (logDirectory.back() != '/') {
        logDirectory += '/';
    }
    const std::string output = argv[2];
    tovra::app::MainWindow window(nullptr, idle ? QString() : QString::fromLocal8Bit(argv[1]));
    window.show();
    {
        // The window's first paint (fonts, styles) is not the command's.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    auto* files = window.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    PaintCounter counter;
    files->installEventFilter(&counter);

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 longestAt = 0; // when the longest gap ended
    long passes = 0;
    QTimer everyPass;
    QObject::connect(&everyPass, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - last > longest) {
            longest = now - last;
            longestAt = now;
        }
        last = now;
        ++passes;
    });
    // A message box the command shows is printed and closed, as the user would close it.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "%s: %s\n", box->windowTitle().toLocal8Bit().constData(),
                         box->text().toLocal8Bit().constData());
            box->accept();
        }
    });
    boxes.start(5);
    clock.start();
    everyPass.start(5);
    if (idle) {
        QEventLoop wait;
        QTimer::singleShot(std::stoi(argv[2]) * 1000, &wait, &QEventLoop::quit);
        wait.exec();
        std::printf("idle window %.3f s: the event loop ran %ld times, longest gap %lld ms\n",
                    static_cast<double>(clock.elapsed()) / 1000.0, passes,
                    static_cast<long long>(longest));
        return 0;
    }
    // The command as the menu item runs it, with the file name given instead of asked.
    const tovra::CommandResult result = window.Worker().Run([&](tovra::app::WorkerHost& host) {
        const tovra::FirstStep first =
            tovra::ParseLogFilesFirstStep(window.Store(), host, logDirectory);
        return first.Output ? tovra::WriteOutput(host, *first.Output, output)
                            : tovra::CommandResult{first.Ended, {}};
    });
    const qint64 elapsed = clock.elapsed();
    longest = std::max(longest, elapsed - last);
    std::printf("parse on the worker %.3f s (%s); the window's event loop ran %ld times, "
                "longest gap %lld ms (ending at %.3f s); the file progress bar repainted %ld "
                "times\n",
                static_cast<double>(elapsed) / 1000.0,
                result.outcome == tovra::Outcome::Written ? "written" : "not written", passes,
                static_cast<long long>(longest), static_cast<double>(longestAt) / 1000.0,
                counter.paints);
    return result.outcome == tovra::Outcome::Written ? 0 : 1;
}
