// A question answered at the terminal while a signal breaks off the read, as
// Ctrl-C does wherever its handler does not restart the read (under
// ThreadSanitizer, say): the operator is still there, so the answer typed
// afterwards still counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "cli/terminal_host.h"
#include "core/message_flags.h"

namespace orv::testing {
namespace {

// Button names fall back to the English event names ("yes", "no").
class NoTexts final : public LanguageLibrary {
 public:
  std::string FetchText(int, std::size_t) const override { return {}; }
};

extern "C" void NothingToDo(int) {}

// Waits until the thread sits in read(), blocked on the empty pipe; false
// once it has answered instead.
bool WaitUntilReading(pid_t thread, const std::atomic<bool>& answeredAlready) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  const std::string reading = std::to_string(SYS_read) + " ";
  for (int look = 0; look < 60000 && !answeredAlready; ++look) {
    std::ifstream file(path);
    std::string state;
    std::getline(file, state);
    if (state.starts_with(reading)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return false;
}

TEST(TerminalAnswer, ASignalThatBreaksOffTheReadLeavesTheQuestionWaitingForItsAnswer) {
  int line[2];
  ASSERT_EQ(::pipe(line), 0);
  const int savedInput = ::dup(0);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(::dup2(line[0], 0), 0);
  ::close(line[0]);
  // No SA_RESTART: a signal ends the blocked read with EINTR.
  struct sigaction interrupting {};
  interrupting.sa_handler = NothingToDo;
  sigemptyset(&interrupting.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &interrupting, &previous), 0);

  std::atomic<pid_t> reader{0};
  std::atomic<bool> done{false};
  cli::Answered answered;
  std::thread asking([&] {
    reader = static_cast<pid_t>(::syscall(SYS_gettid));
    answered = cli::AnswerQuestion(message_flags::kAskYesNo, {.interactive = true}, NoTexts{});
    done = true;
  });
  while (reader == 0) std::this_thread::yield();
  bool interrupted = true;
  for (int signal = 0; signal < 2 && interrupted; ++signal) {
    interrupted =
        WaitUntilReading(reader, done) && ::pthread_kill(asking.native_handle(), SIGUSR1) == 0;
  }
  const bool waiting = interrupted && WaitUntilReading(reader, done);
  // Typed once the question waits again (or, should the test fail, at once,
  // so that the thread ends).
  EXPECT_EQ(::write(line[1], "yes\n", 4), 4);
  asking.join();

  ::close(line[1]);
  ::dup2(savedInput, 0);
  ::close(savedInput);
  std::cin.clear();
  std::clearerr(stdin);
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_TRUE(interrupted);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(answered.answer, Answer::Yes);
  EXPECT_STREQ(answered.by, "terminal");
}

}  // namespace
}  // namespace orv::testing
