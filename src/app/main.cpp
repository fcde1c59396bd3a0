// Tovra Log Parser, the window.
#include "app/Storelog.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>
#include <exception>

int main(int argc, char** argv) {
    // An output file that reaches the file-size limit must fail its write, which the
    // writer reports, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tovra Log Parser"));
    try {
        tovra::app::TFrm_Main window;
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromLatin1(tovra::app::kMainCaption),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
