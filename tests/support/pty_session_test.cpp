// The pseudo-terminal harness itself, against the shell: what the child writes reaches the
// emulated screen, typed bytes reach the child, and its modes and exit status are seen.
#include "tests/support/pty_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

TEST(PtySession, ScreenCursorAndExitStatus) {
    // The octal escapes make one three-byte UTF-8 character one column wide: t, w, o, two spaces,
    // it and x fill columns 0 to 6, leaving the cursor at 7.
    PtySession session("/bin/sh", {"-c", "printf 'one\\r\\ntwo  \\342\\226\\210x'; exit 3"},
                       PtyOptions{.columns = 20, .rows = 4});
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // Four rows give three separators; rows 2 and 3 are empty.
    EXPECT_EQ(session.Screen(), "one\ntwo  \xE2\x96\x88x\n\n");
    EXPECT_EQ(session.CursorRow(), 1);
    EXPECT_EQ(session.CursorColumn(), 7);
    // A cooked terminal turns each LF into CR LF.
    EXPECT_EQ(session.Output(), "one\r\r\ntwo  \xE2\x96\x88x");
}

TEST(PtySession, TypedInputAndEnvironment) {
    // stty -echo keeps the typed line off the screen, so only printf's result is matched.
    PtySession session("/bin/sh",
                       {"-c", "stty -echo; read line; printf '%s/%s.' \"$line\" \"$EXTRA\""},
                       PtyOptions{.env = {"EXTRA=given"}});
    // In cooked mode the CR typed here becomes a newline, which ends read.
    session.Send("typed\r");
    EXPECT_TRUE(session.WaitForText("typed/given."));
    EXPECT_EQ(WEXITSTATUS(session.WaitExit()), 0);
}

TEST(PtySession, ModesAreReadBackAfterTheChildEnds) {
    PtySession session("/bin/sh", {"-c", "stty raw -echo"});
    ASSERT_NE(session.WaitExit(), -1);
    EXPECT_TRUE(session.ModesAtStart().c_lflag & ICANON);
    // Still raw after the child ends: the modes stay with the terminal, which the master holds
    // open.
    EXPECT_FALSE(session.ModesNow().c_lflag & ICANON);
    EXPECT_FALSE(SameModes(session.ModesNow(), session.ModesAtStart()));
}

TEST(PtySession, RedirectedStandardStreams) {
    const std::string path = ::testing::TempDir() + "pty_session_stdout.txt";
    // With standard input on /dev/null, [ -t 0 ] fails and the message goes to the file, while
    // stderr still reaches the pty and its first row.
    PtySession session("/bin/sh", {"-c", "[ -t 0 ] || printf 'not a tty'; printf err >&2"},
                       PtyOptions{.stdout_path = path, .stdin_from_pty = false});
    ASSERT_NE(session.WaitExit(), -1);
    std::stringstream file;
    file << std::ifstream(path).rdbuf();
    unlink(path.c_str());
    EXPECT_EQ(file.str(), "not a tty");
    EXPECT_EQ(session.Row(0), "err");
}

TEST(PtySession, ChildStillRunningIsKilledAndWaitsAreBounded) {
    pid_t pid;
    {
        PtySession session("/bin/sh", {"-c", "sleep 30"});
        pid = session.Pid();
        // Both 50 ms waits run out while sleep runs; leaving the block kills and reaps the child,
        // so kill(pid, 0) fails afterwards.
        EXPECT_EQ(session.WaitExit(std::chrono::milliseconds(50)), -1);
        EXPECT_FALSE(session.WaitForText("never", std::chrono::milliseconds(50)));
    }
    EXPECT_NE(kill(pid, 0), 0);  // killed and reaped
}

}  // namespace
