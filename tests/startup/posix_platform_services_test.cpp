#include "core/posix/posix_platform_services.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "core/startup.h"
#include "tests/startup/fake_language_library.h"
#include "tests/support/temp_folder.h"

namespace orv {
namespace {

TEST(LanguageIdFromLocale, FollowsTheFirstSetVariable) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::uint16_t id;
  };
  const Case cases[] = {
      {nullptr, nullptr, "sv_SE.UTF-8", 0x041D},
      {nullptr, nullptr, "sv", 0x041D},
      {nullptr, nullptr, "en_GB.UTF-8", 0x0409},
      {nullptr, nullptr, "de_DE@euro", 0x0407},
      {nullptr, nullptr, "C", 0x0409},
      {nullptr, nullptr, "C.UTF-8", 0x0409},
      {nullptr, nullptr, "POSIX", 0x0409},
      {nullptr, nullptr, nullptr, 0x0409},
      {"", "", "", 0x0409},
      {nullptr, nullptr, "xx_YY", 0},
      {"de_DE.UTF-8", "sv_SE.UTF-8", "en_US.UTF-8", 0x0407},  // LC_ALL first
      {"", "sv_SE.UTF-8", "en_US.UTF-8", 0x041D},             // then LC_MESSAGES
      {nullptr, "", "SV_se", 0x041D},                         // then LANG, any case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
                 << (c.lang ? c.lang : "-"));
    EXPECT_EQ(LanguageIdFromLocale(c.lcAll, c.lcMessages, c.lang), c.id);
  }
}

// The real services, with a fake library and messages kept for the test.
class RecordingServices : public PosixPlatformServices {
 public:
  RecordingServices()
      : PosixPlatformServices(
            [](std::string_view name) -> Result<std::unique_ptr<LanguageLibrary>> {
              return std::unique_ptr<LanguageLibrary>(
                  std::make_unique<testing::FakeLanguageLibrary>(std::string(name)));
            }) {}
  void ShowMessage(std::string_view, std::string_view text) override {
    messages.emplace_back(text);
  }
  std::vector<std::string> messages;
};

// A running copy in a process of its own.
class Holder {
 public:
  Holder() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl(ORV_INSTANCE_HOLDER, ORV_INSTANCE_HOLDER, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    char buffer[16] = {};
    ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    if (n > 0) answer_.assign(buffer, static_cast<std::size_t>(n));
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0 && !reaped_) ::waitpid(pid_, nullptr, 0);
  }
  const std::string& answer() const { return answer_; }
  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool reaped_ = false;
  std::string answer_;
};

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", temp_.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
  }
  bool RunWith(RecordingServices& services) {
    bool ran = false;
    EXPECT_EQ(RunStartup(services, [&](StartupContext&) { ran = true; }), 0);
    return ran;
  }
  testing::TempFolder temp_;
};

TEST_F(SingleInstance, SecondCopyIsRefusedAndTheFirstRunsOn) {
  Holder first;
  ASSERT_EQ(first.answer(), "held\n");
  EXPECT_EQ(InstanceLockPath(kApplicationTitle), temp_.path() / "Orvena Loader.lock");

  RecordingServices second;
  EXPECT_FALSE(RunWith(second));
  EXPECT_EQ(second.messages, std::vector<std::string>{"Orvena Loader is already started!"});
  EXPECT_TRUE(first.Running());
  Holder third;
  EXPECT_EQ(third.answer(), "refused\n");
}

TEST_F(SingleInstance, CrashedCopyDoesNotBlockTheNextStart) {
  Holder crashed;
  ASSERT_EQ(crashed.answer(), "held\n");
  crashed.Kill();

  {
    RecordingServices next;
    EXPECT_TRUE(RunWith(next));
    EXPECT_TRUE(next.messages.empty());
    Holder other;  // while this copy runs, it holds the slot
    EXPECT_EQ(other.answer(), "refused\n");
  }
  Holder after;  // and gives it up when it ends
  EXPECT_EQ(after.answer(), "held\n");
}

TEST_F(SingleInstance, WithoutRuntimeFolderTheLockSitsBesideTheSettings) {
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(InstanceLockPath(kApplicationTitle), temp_.path() / "Orvena" / "Orvena Loader.lock");
  Holder first;
  ASSERT_EQ(first.answer(), "held\n");
  RecordingServices second;
  EXPECT_FALSE(second.ClaimInstanceSlot(kApplicationTitle));
}

}  // namespace
}  // namespace orv
