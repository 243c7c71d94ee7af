// The dialog child: its answer is polled without waiting, a long answer is read whole, and a child
// still open when its owner goes away is killed and reaped.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "framework/dialog_child.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ovrex::framework {
namespace {

using State = DialogChild::State;

// The script gets a #! line and mode 0755 so it can be run directly. The function returns its path
// as the program to start.
std::string script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  test::write_text(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path.string();
}

// If the child never leaves Open within eventually()'s time, a failure is recorded and Open is
// returned.
State finished(DialogChild& child) {
  State state = State::Open;
  EXPECT_TRUE(test::eventually([&] { return (state = child.poll()) != State::Open; }));
  return state;
}

TEST(DialogChild, StaysOpenWithoutWaitingUntilTheChildAnswers) {
  test::TempDir dir;
  const std::string go = (dir / "go").string();
  // The first element is the program and the rest are its arguments, so the script sees go as $1.
  auto child = DialogChild::start(
      {script(dir, "picker", "printf 'partial'\nwhile [ ! -e \"$1\" ]; do sleep 0.02; done\nprintf ' answer\\n'\n"), go});
  ASSERT_TRUE(child) << child.error();
  // The child is blocked waiting for the go file, so three returns of Open show that poll() does
  // not wait for it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(child->poll(), State::Open) << "the child is still running";
  EXPECT_EQ(::kill(child->pid(), 0), 0) << "and alive";
  test::write_text(go, "");
  EXPECT_EQ(finished(*child), State::Answered);
  // Output written before and after the wait joins into one answer, and the final newline is not
  // part of it.
  EXPECT_EQ(child->answer(), "partial answer");
  EXPECT_EQ(child->poll(), State::Answered) << "the same answer on later calls";
}

TEST(DialogChild, AnAnswerLongerThanThePipeIsReadWhole) {
  test::TempDir dir;
  // 200000 bytes is more than a pipe's buffer holds. The child can only finish if its output is
  // read while it is still running.
  auto child = DialogChild::start({script(dir, "long", "head -c 200000 /dev/zero | tr '\\0' x\necho\n")});
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(finished(*child), State::Answered);
  EXPECT_EQ(child->answer(), std::string(200000, 'x'));
}

TEST(DialogChild, AFailedOrSilentChildIsACancel) {
  test::TempDir dir;
  // A nonzero exit cancels even after printing a path. An exit of 0 with no output cancels too,
  // and both leave the answer empty.
  for (const std::string& body : {std::string("echo /picked\nexit 1\n"), std::string("exit 0\n")}) {
    auto child = DialogChild::start({script(dir, "c", body)});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(finished(*child), State::Cancelled) << body;
    EXPECT_EQ(child->answer(), "");
  }
  auto absent = DialogChild::start({(dir / "absent").string()});
  ASSERT_FALSE(absent);
  // rfind with position 0 is a prefix test: the error starts with the program's path and a colon,
  // followed by the system's reason.
  EXPECT_EQ(absent.error().rfind("Failed to start " + (dir / "absent").string() + ": ", 0), 0u) << absent.error();
}

TEST(DialogChild, AChildStillOpenIsKilledAndReapedWithItsOwner) {
  test::TempDir dir;
  pid_t pid = -1;
  {
    auto child = DialogChild::start({script(dir, "stays", "exec sleep 600\n")});
    ASSERT_TRUE(child) << child.error();
    // The child is moved out of the result, so the moved-to object owns the process until this
    // scope ends.
    DialogChild moved = std::move(child).value();
    pid = moved.pid();
    EXPECT_EQ(moved.poll(), State::Open);
  }
  // Reaped: no process, not even a zombie, has that id any more.
  EXPECT_EQ(::kill(pid, 0), -1);
  // ESRCH after kill shows the process was waited for, not just killed; a zombie would still
  // answer signal 0.
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace ovrex::framework
