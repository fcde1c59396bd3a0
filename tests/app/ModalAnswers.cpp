/*
 * Answers the modal windows a test's command opens. A 5 ms timer polls for the application's
 * active modal widget and hands each newly seen one to the next scripted step, in order. Once the
 * steps run out, each further window's title and text (or its class name) is recorded in
 * unexpected_ and the window is closed. answered_ remembers the window last handled, so a window
 * still open after its step ran is not handed to another step. ChooseFile, CancelDialog and
 * ClickButton build steps that check the window's type with gtest assertions before acting on it.
 */
#include "ModalAnswers.h"

#include "app/QtHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace tovra::testing {

ModalAnswers::ModalAnswers(std::deque<Step> steps) : steps_(std::move(steps)) {
    connect(&timer_, &QTimer::timeout, this, &ModalAnswers::Poll);
    // Polling only happens while an event loop spins, such as the one inside a modal window's
    // exec().
    timer_.start(5);
}

void ModalAnswers::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // answered_ is a QPointer and becomes null once that window is destroyed, so a window that
    // stays open is answered only once.
    if (modal == nullptr || modal == answered_) {
        return;
    }
    answered_ = modal;
    if (steps_.empty()) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        unexpected_.append(modal->windowTitle() + QStringLiteral(": ") +
                           (box != nullptr ? box->text() : modal->metaObject()->className()));
        modal->close();
        return;
    }
    // The step is removed before it runs, so AllAnswered counts it as used even when its assertion
    // returns early.
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    step(modal);
    // A failed ASSERT inside a step only returns from the lambda. HasFatalFailure reports any
    // fatal failure of the whole test, and the still-visible window is closed so the command's
    // exec() returns.
    if (::testing::Test::HasFatalFailure() && answered_ != nullptr && answered_->isVisible()) {
        answered_->close(); // the step failed; do not leave the command waiting
    }
}

ModalAnswers::Step ChooseFile(const std::string& path, QString* title, QStringList* filters) {
    // title and filters are captured as raw pointers, so they must outlive the step's run.
    return [path, title, filters](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr)
            << "expected a file dialog, got " << modal->metaObject()->className();
        if (title != nullptr) {
            *title = dialog->windowTitle();
        }
        if (filters != nullptr) {
            *filters = dialog->nameFilters();
        }
        dialog->selectFile(app::PathToQt(path));
        // Queued: accepting may open a box of its own (replace an existing file?), which
        // the next step answers once this one has returned.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

ModalAnswers::Step CancelDialog() {
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr)
            << "expected a file dialog, got " << modal->metaObject()->className();
        dialog->reject();
    };
}

ModalAnswers::Step ClickButton(int standardButton, QString* caption, QString* text) {
    return [standardButton, caption, text](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box, got "
                                << modal->metaObject()->className();
        if (caption != nullptr) {
            *caption = box->windowTitle();
        }
        if (text != nullptr) {
            *text = box->text();
        }
        // The int is cast back to the enum; button() gives null when the box has no such button,
        // and the assertion reports that.
        QAbstractButton* button =
            box->button(static_cast<QMessageBox::StandardButton>(standardButton));
        ASSERT_NE(button, nullptr);
        button->click();
    };
}

} // namespace tovra::testing
