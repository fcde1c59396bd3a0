// The directory watch of both kinds: what a wait returns when its time passes, when the
// poll interval passes, when a file changes and when it is woken.
#include "platform/DirectoryWatch.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tovra {
namespace {

using testing::TempDir;

TEST(DirectoryWatch, WaitsEndAtTheirTimeThePollOrAChange) {
    TempDir dir;
    for (const double poll : {0.0, 0.2}) {
        SCOPED_TRACE(poll);
        std::string fallback;
        int error = 0;
        std::unique_ptr<DirectoryWatch> watch = WatchDirectory(dir.Path(), poll, &fallback, &error);
        ASSERT_NE(watch, nullptr) << error;
        EXPECT_EQ(watch->Notifies(), poll == 0);

        // The time given passes first: nothing to look at.
        DirectoryChanges changes;
        changes.Names = {"stale"};
        ASSERT_TRUE(watch->Wait(changes, 20));
        EXPECT_FALSE(changes.Everything);
        EXPECT_TRUE(changes.Names.empty());

        testing::WriteFile(dir / "s.log", "one\n");
        ASSERT_TRUE(watch->Wait(changes, 10000));
        if (poll == 0) {
            EXPECT_EQ(changes.Names, std::vector<std::string>{"s.log"});
        } else {
            EXPECT_TRUE(changes.Everything); // the interval passed, the short wait before
        }

        // Woken from another thread while it waits without a limit.
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            watch->Wake();
        });
        EXPECT_FALSE(watch->Wait(changes));
        waker.join();
    }
}

} // namespace
} // namespace tovra
