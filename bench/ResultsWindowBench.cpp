// The results window at full capacity: one keystroke in the search box (search,
// filter of the three tables, repaint) and one page of scrolling, offscreen.
#include "IdentityData.h"
#include "app/IdentityModels.h"
#include "app/QtHost.h"
#include "app/ResultsWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <array>

namespace tovra::bench {
namespace {

// The window is built once per process. The parent, edit boxes, bars and host are function
// statics, so they outlive every benchmark. The window is filled from full-capacity tables, shown,
// and given one pass of events before any timing.
app::ResultsWindow& Window() {
    static QWidget parent;
    static std::array<QLineEdit, 4> boxes;
    static std::array<QProgressBar, 2> bars;
    // QtHost gets pointers to four line edits and two progress bars; the static arrays keep these
    // at fixed addresses.
    static app::QtHost host(&parent, {&boxes[0], &boxes[1], &boxes[2], &boxes[3]},
                            {&bars[0], &bars[1]});
    static app::ResultsWindow* window = [] {
        DataStore store;
        FillFullTables(store);
        auto* w = new app::ResultsWindow(host);
        w->Refresh(store);
        w->show();
        QApplication::processEvents();
        return w;
    }();
    return *window;
}

// Typing "name12" one character at a time, then deleting it again.
void BM_FilterKeystroke(benchmark::State& state) {
    app::ResultsWindow& window = Window();
    const QString word = QStringLiteral("name12");
    int step = 0;
    for (auto _ : state) {
        // Steps 0 to 5 give lengths 1 to 6, and steps 6 to 11 give 12 - step - 1, which is 5 down
        // to 0. Each cycle of 12 keystrokes types the word and then erases it to an empty box.
        const int length =
            step < word.size() ? step + 1 : 2 * static_cast<int>(word.size()) - step - 1;
        window.SearchBox().setText(word.left(length));
        window.repaint();
        QApplication::processEvents();
        step = (step + 1) % (2 * static_cast<int>(word.size()));
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);

// Uses a second store with the same generated content. The search box is cleared first, so no
// filter narrows the rows being refreshed.
void BM_RefreshAfterACommand(benchmark::State& state) {
    app::ResultsWindow& window = Window();
    DataStore store;
    FillFullTables(store);
    window.SearchBox().clear();
    for (auto _ : state) {
        window.Refresh(store);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RefreshAfterACommand)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state) {
    app::ResultsWindow& window = Window();
    window.SearchBox().clear();
    QTableView& view = window.View(0);
    QScrollBar* bar = view.verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        // Past the last page the bar wraps to 0, so a long run keeps scrolling instead of
        // repainting the bottom page.
        bar->setValue(next > bar->maximum() ? 0 : next);
        view.viewport()->repaint();
    }
    state.counters["rows"] = window.Model(0).rowCount();
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tovra::bench

int main(int argc, char** argv) {
    // Selects the offscreen platform only when QT_QPA_PLATFORM is unset or empty, so a caller can
    // still pick one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    }
    // The QApplication must exist before any benchmark builds its widgets.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
