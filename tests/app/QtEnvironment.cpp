// One QApplication for the whole test program, on the offscreen platform unless the
// caller chose another. The window's history goes to a folder of the test program's
// own, never to the user's: a new file for each test, so that no test sees what an
// earlier one in the same program read.
#include "support/TempDir.h"

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class NewHistory : public ::testing::EmptyTestEventListener {
  public:
    explicit NewHistory(std::string folder) : folder_(std::move(folder)) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        const std::string path = folder_ + "history-" + std::to_string(++count_) + ".sqlite3";
        qputenv("TOVRA_HISTORY", QByteArray::fromStdString(path));
    }

  private:
    std::string folder_;
    int count_ = 0;
};

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
        }
        // What the window remembers (QSettings) goes to a folder of the tests' own,
        // never to the user's settings, and starts empty.
        config_ = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_->path()));
        data_ = std::make_unique<tovra::testing::TempDir>();
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_->Path()));
        ::testing::UnitTest::GetInstance()->listeners().Append(new NewHistory(data_->Path()));
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        application_.reset();
        config_.reset();
        data_.reset();
    }

  private:
    int argc_ = 1;
    char name_[10] = "app_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<tovra::testing::TempDir> data_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
