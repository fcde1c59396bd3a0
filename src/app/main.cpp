// Tovra Log Parser, the window: tovra-gui [DIRECTORY]
#include "app/MainWindow.h"
#include "platform/FileServices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Both parsers in main are described here, so the help text printed without a display is the same
// as the one the window's application prints.
void DescribeArguments(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Cheater and player lists from Unreal Tournament server logs."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("directory"),
        QStringLiteral("The log directory to start with (else the program's own directory)."),
        QStringLiteral("[directory]"));
}

// --help and --version are answered without a display.
bool AsksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // These are the spellings of the help and version options; any argument equal to one of
        // them, wherever it stands, leads to the display-free path.
        for (const char* option : {"-h", "--help", "-?", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // An output file that reaches the file-size limit must fail its write, which the
    // writer reports, instead of ending the program.
    tovra::FailWritesPastFileSizeLimit();
    QCoreApplication::setApplicationName(QStringLiteral("Tovra Log Parser"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TOVRA_VERSION));
    // A QCoreApplication opens no display, so help and version work even where no graphical
    // session is available.
    if (AsksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCommandLineParser parser;
        DescribeArguments(parser);
        parser.process(core); // prints the text and ends the program
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral(TOVRA_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tovra.svg")));
    QCommandLineParser parser;
    DescribeArguments(parser);
    // This process call still handles the remaining options: an unknown one makes the parser print
    // its error and end the program.
    parser.process(application);
    QString logDirectory;
    if (const QStringList given = parser.positionalArguments(); !given.isEmpty()) {
        // Usage errors end with exit code 2 before any window is created.
        if (given.size() > 1) {
            std::fputs("tovra-gui: give at most one directory\n", stderr);
            return 2;
        }
        logDirectory = given.first();
        // A path that does not exist also fails isDir and is rejected the same way.
        if (!QFileInfo(logDirectory).isDir()) {
            std::fprintf(stderr, "tovra-gui: '%s' is not a directory\n",
                         QFile::encodeName(logDirectory).constData());
            return 2;
        }
    }

    // An exception thrown while building the window or during the event loop is shown in a message
    // box, after which main returns 0.
    try {
        tovra::app::MainWindow window(nullptr, logDirectory);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromLatin1(tovra::app::kMainCaption),
                              QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
