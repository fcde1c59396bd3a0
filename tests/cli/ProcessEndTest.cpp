#include "cli/ProcessEnd.h"

#include <gtest/gtest.h>
#include <memory>

namespace tovra::cli {
namespace {

// Counts its destruction.
struct Noted {
    explicit Noted(int& count) : destroyed(count) {}
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;
    ~Noted() { ++destroyed; }
    int& destroyed;
};

// A process that goes on after a command (the tests, the window) frees what the command
// built; the program that ends right after its command leaves it to the system, and
// only when it says so.
TEST(ProcessEnd, WhatARunBuiltIsFreedUnlessTheProcessEndsRightAfterIt) {
    ASSERT_FALSE(ProcessEndsAfterRun());
    int destroyed = 0;
    {
        auto built = std::make_unique<Noted>(destroyed);
        const DisposeAtScopeEnd disposal(built);
    }
    EXPECT_EQ(destroyed, 1);

    SetProcessEndsAfterRun(true);
    {
        auto built = std::make_unique<Noted>(destroyed);
        const DisposeAtScopeEnd disposal(built);
        std::unique_ptr<Noted> empty;
        const DisposeAtScopeEnd nothing(empty);
    }
    SetProcessEndsAfterRun(false);
    EXPECT_EQ(destroyed, 1) << "left to the process's end, not freed";

    {
        auto built = std::make_unique<Noted>(destroyed);
        const DisposeAtScopeEnd disposal(built);
    }
    EXPECT_EQ(destroyed, 2);
}

} // namespace
} // namespace tovra::cli
