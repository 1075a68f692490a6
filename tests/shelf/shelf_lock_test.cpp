// One update of the shelf at a time: the lock is exclusive across descriptors and processes,
// a second take fails at once or waits, and nothing the holder starts keeps it.
#include "shelf/shelf_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;
using State = ShelfLock::State;

class ShelfLockTest : public ::testing::Test {
protected:
    // Whether another process could take the lock at once, asked of util-linux's flock(1).
    bool freeForAnotherProcess() const {
        const int status = test::runChild(
            {"flock", "--nonblock", "--conflict-exit-code", "75", lockFile.string(), "true"}, {},
            scratch.path() / "flock.log");
        EXPECT_TRUE(status == 0 || status == 75) << test::readFile(scratch.path() / "flock.log");
        return status == 0;
    }

    test::TempDir scratch;
    const fs::path lockFile = scratch.path() / "data/zanbo/shelf.lock";
};

TEST_F(ShelfLockTest, LockFileIsBesideTheShelf) {
    EXPECT_EQ(shelfLockFile("/home/r/.local/share/zanbo/shelf.sqlite"),
              fs::path("/home/r/.local/share/zanbo/shelf.lock"));
    EXPECT_EQ(shelfLockFile("shelf"), fs::path("shelf.lock"));
}

TEST_F(ShelfLockTest, TakeMakesTheFolderAndAPrivateLockFile) {
    const ShelfLock lock = ShelfLock::tryTake(lockFile);
    ASSERT_EQ(lock.state(), State::Held) << lock.error().message();
    EXPECT_TRUE(lock.held());
    struct stat status {};
    ASSERT_EQ(::stat(lockFile.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(ShelfLockTest, SecondTakeFailsAtOnceUntilTheFirstEnds) {
    {
        const ShelfLock first = ShelfLock::tryTake(lockFile);
        ASSERT_TRUE(first.held());
        const ShelfLock second = ShelfLock::tryTake(lockFile);
        EXPECT_EQ(second.state(), State::Busy);
        EXPECT_FALSE(second.held());
        EXPECT_FALSE(freeForAnotherProcess());
    }
    EXPECT_TRUE(freeForAnotherProcess());
    const ShelfLock again = ShelfLock::tryTake(lockFile);
    EXPECT_TRUE(again.held());
}

TEST_F(ShelfLockTest, AnotherProcessHoldingItMakesTheTakeBusy) {
    int taken[2];
    int release[2];
    ASSERT_EQ(::pipe2(taken, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(release[1]);
        ::close(taken[0]);
        const ShelfLock lock = ShelfLock::tryTake(lockFile);
        const char state = lock.held() ? 'H' : 'F';
        char ignored;
        if (::write(taken[1], &state, 1) != 1 || ::read(release[0], &ignored, 1) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(taken[1]);
    ::close(release[0]);
    char state = 0;
    ASSERT_EQ(::read(taken[0], &state, 1), 1);
    EXPECT_EQ(state, 'H');
    EXPECT_EQ(ShelfLock::tryTake(lockFile).state(), State::Busy);
    // The holder ends when its pipe closes, and its lock with it.
    ::close(release[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(taken[0]);
    EXPECT_TRUE(ShelfLock::tryTake(lockFile).held());
}

TEST_F(ShelfLockTest, ReleaseAndMoveHandTheLockOn) {
    ShelfLock first = ShelfLock::tryTake(lockFile);
    ASSERT_TRUE(first.held());
    ShelfLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(ShelfLock::tryTake(lockFile).state(), State::Busy);
    moved.release();
    EXPECT_FALSE(moved.held());
    EXPECT_TRUE(ShelfLock::tryTake(lockFile).held());
}

TEST_F(ShelfLockTest, ChildrenOfTheHolderDoNotKeepIt) {
    ShelfLock lock = ShelfLock::tryTake(lockFile);
    ASSERT_TRUE(lock.held());
    test::ChildProcess startedWhileHeld({"sleep", "600"}, test::childEnvironment({}));
    lock.release();
    // The child still runs: had it inherited the descriptor, the lock would be its now.
    EXPECT_TRUE(freeForAnotherProcess());
}

TEST_F(ShelfLockTest, WaitingTakeGetsTheLockOnceItIsFree) {
    ShelfLock first = ShelfLock::tryTake(lockFile);
    ASSERT_TRUE(first.held());
    std::atomic<bool> taken{false};
    std::thread waiting([&] {
        const ShelfLock second = ShelfLock::take(lockFile);
        taken = second.held();
    });
    EXPECT_FALSE(taken.load());
    first.release();
    waiting.join();
    EXPECT_TRUE(taken.load());
}

TEST_F(ShelfLockTest, PausedTakeTriesAfterEachPauseAndStopsWhenItSaysSo) {
    ShelfLock first = ShelfLock::tryTake(lockFile);
    ASSERT_TRUE(first.held());
    int pauses = 0;
    const ShelfLock givenUp = ShelfLock::take(lockFile, [&](std::chrono::milliseconds pause) {
        EXPECT_GT(pause.count(), 0);
        return ++pauses < 3;
    });
    EXPECT_EQ(givenUp.state(), State::Busy);
    EXPECT_EQ(pauses, 3);

    // The holder lets go during the second pause: the next try has it.
    pauses = 0;
    const ShelfLock waited = ShelfLock::take(lockFile, [&](std::chrono::milliseconds) {
        if (++pauses == 2) first.release();
        return true;
    });
    EXPECT_TRUE(waited.held());
    EXPECT_EQ(pauses, 2);
}

TEST_F(ShelfLockTest, FailureSaysWhy) {
    // A file where the folder should be.
    fs::create_directories(scratch.path() / "data");
    test::writeFile(scratch.path() / "data/zanbo", "not a folder");
    for (const bool wait : {false, true}) {
        const ShelfLock lock = wait ? ShelfLock::take(lockFile) : ShelfLock::tryTake(lockFile);
        EXPECT_EQ(lock.state(), State::Failed) << wait;
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(lock.error(), std::errc::not_a_directory) << lock.error().message();
    }
    fs::remove(scratch.path() / "data/zanbo");
    fs::create_directories(lockFile);
    const ShelfLock onAFolder = ShelfLock::tryTake(lockFile);
    EXPECT_EQ(onAFolder.state(), State::Failed);
    EXPECT_EQ(onAFolder.error(), std::errc::is_a_directory);
}

}  // namespace
}  // namespace zanbo
