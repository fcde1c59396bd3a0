// Waiting in a test for what another thread hands to the event loop: the events are
// processed until the condition holds, for at most a few seconds however loaded the
// machine is (a count of turns of the loop can pass in no time when no event waits).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace tovra::testing {

inline bool WaitUntil(const std::function<bool()>& done, int milliseconds = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace tovra::testing
