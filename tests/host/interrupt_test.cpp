// Ctrl+C: an interrupt ends the show at the next frame, the watchdog ends a show blocked on
// input, and exit() while the handlers are installed keeps its own status.
#include "host/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dos.h"
#include "platform/machine.h"
#include "support/host_fixtures.h"
#include "support/show_fixture.h"

namespace {

using bmtest::FrameLogTest;

TEST_F(FrameLogTest, InterruptEndsTheShowAtTheNextFrame) {
    host::InterruptSink interrupt;
    watch(&interrupt);
    platform::machine().advanceTo(1000);
    host::requestInterrupt(130);
    int status = -1;
    try {
        platform::machine().advanceTo(2000);  // no frame begins: the show goes on
        status = 0;
        platform::machine().advanceTo(platform::frameStartNs(1) + 1);
    } catch (const platform::ProgramExit& exit) {
        status = exit.status;
    }
    host::requestInterrupt(0);
    EXPECT_EQ(status, 130);
    EXPECT_EQ(platform::machine().now(), platform::frameStartNs(1));
}

// The show can be blocked where no virtual time passes (the set-up waits for a key); then the
// watchdog ends the process with status 130 on its own.
TEST(InterruptDeathTest, CtrlCWhileBlockedOnInputExitsWith130) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            host::installInterruptHandling();
            int input[2];
            if (pipe(input) != 0)
                std::_Exit(1);
            kill(getpid(), SIGINT);
            char c;
            while (read(input[0], &c, 1) != 0) {
            }
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(130), "");
}

// The watchdog's thread is never left to join: a process that ends by exit() (as a library
// does on a fatal error) while the handlers are installed ends with that status, not by abort.
TEST(InterruptDeathTest, ExitWhileInstalledEndsWithItsOwnStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            host::installInterruptHandling();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
