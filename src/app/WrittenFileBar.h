// A bar that says where a file was written and offers to open it or to show its
// folder. It asks nothing and blocks nothing: it stays until the next file or until
// it is closed.
#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace tovra::app {

class WrittenFileBar : public QFrame {
    Q_OBJECT

  public:
    explicit WrittenFileBar(QWidget* parent = nullptr);

    // Shows the bar for the file at path.
    void ShowFile(const QString& path);
    const QString& FilePath() const { return path_; }
    // What opens a location (the file or its folder); QDesktopServices unless set,
    // with a message when no program opens it.
    void SetOpener(std::function<void(const QString&)> opener) { opener_ = std::move(opener); }

  signals:
    // Emitted when the user closes the bar.
    void Closed();

  private:
    void Open(const QString& location);

    QString path_;
    std::function<void(const QString&)> opener_;
    QLabel* text_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* folder_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace tovra::app
