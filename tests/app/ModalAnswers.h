// Answers the modal windows that a command opens, one scripted step per window, in the
// order they appear. A modal window that no step is left for is recorded and closed, so
// a test never hangs on an unexpected box.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>

namespace tovra::testing {

class ModalAnswers : public QObject {
  public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalAnswers(std::deque<Step> steps);

    bool AllAnswered() const { return steps_.empty(); }
    // Title and text of every modal window no step was left for.
    const QStringList& Unexpected() const { return unexpected_; }

  private:
    void Poll();

    std::deque<Step> steps_;
    QPointer<QWidget> answered_;
    QStringList unexpected_;
    QTimer timer_;
};

// Steps for the usual windows.
// A file dialog: types path as the file name and accepts. The dialog's title and name
// filters are stored in *title and *filters when given.
ModalAnswers::Step ChooseFile(const std::string& path, QString* title = nullptr,
                              QStringList* filters = nullptr);
// A file dialog: cancels it.
ModalAnswers::Step CancelDialog();
// A message box: clicks the button that has the given standard role, for example
// QMessageBox::Yes; its title and text are stored in *caption and *text when given.
ModalAnswers::Step ClickButton(int standardButton, QString* caption = nullptr,
                               QString* text = nullptr);

} // namespace tovra::testing
