// Stop from another thread while Run ends: the window stops its watch so (a menu
// command, the item unchecked) as the session may be ending by itself. Run must not let
// its follower go while a Stop still wakes it; the sanitizer builds see it if it does.
#include "watch/WatchSession.h"

#include "support/ScriptedHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tovra {
namespace {

TEST(WatchSessionStop, StopsFromAnotherThreadWhileRunEndsAreSafe) {
    testing::TempDir logs;
    testing::WriteFile(logs / "Server.log", "Log: Kilo] Client IP 10.0.0.7:7777\r\n");
    for (int round = 0; round < 200; ++round) {
        testing::ScriptedHost host;
        WatchSettings settings;
        settings.Directory = logs.Path();
        WatchSession session(settings, host, {});
        std::atomic<bool> ended{false};
        std::thread stopper([&] {
            while (!ended.load()) {
                session.Stop();
            }
        });
        EXPECT_EQ(session.Run(), WatchSession::End::Stopped);
        ended.store(true);
        stopper.join();
    }
}

} // namespace
} // namespace tovra
