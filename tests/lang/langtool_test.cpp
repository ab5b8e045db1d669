// Runs the table tool on small sources: the resource script it writes, and
// its refusal of a faulty translation (which fails the build).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class LangTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orv_langtool_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    Write("reference.strings", "10\t&Help\n11\tSay \"hi\"\n");
    Write("limits", "# id max\n10\t8\n11\t20\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The tool's exit status; its messages go to messages_.
  int RunTool(const std::string& source, const std::string& outputs) {
    const std::string command = std::string(ORV_LANGTOOL) + " --source " +
                                (dir_ / source).string() + " --reference " +
                                (dir_ / "reference.strings").string() + " --limits " +
                                (dir_ / "limits").string() + " " + outputs + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char chunk[1024];
    messages_.clear();
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) messages_.append(chunk, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string messages_;
};

TEST_F(LangTool, WritesAStringTableScriptNoResourceCompilerCanMisread) {
  // 'ä' before a hex digit, a quote, a line break and a backslash.
  Write("swedish.strings", "10\t&Hjälp\n11\tSäg \"hej\" äb\\r\\nC:\\\\x\n");
  ASSERT_EQ(RunTool("swedish.strings", "--rc " + (dir_ / "out.rc").string()), 0) << messages_;
  const std::string script = Read("out.rc");
  EXPECT_NE(script.find("LANGUAGE 29, 1\nSTRINGTABLE\nBEGIN\n"), std::string::npos) << script;
  EXPECT_NE(script.find("  10, L\"&Hj\\x00e4lp\"\n"), std::string::npos) << script;
  EXPECT_NE(script.find(
                "  11, L\"S\\x00e4g \"\"hej\"\" \\x00e4\\x0062\\x000d\\x000a\\x0043:\\x005cx\"\n"),
            std::string::npos)
      << script;
  EXPECT_TRUE(script.ends_with("END\n"));
}

TEST_F(LangTool, RefusesAFaultyTranslationAndNamesTheFault) {
  Write("bad.strings", "10\tHjälp\n11\tSäg %s\n");
  EXPECT_EQ(RunTool("bad.strings", "--c " + (dir_ / "out.c").string()), 1);
  EXPECT_NE(messages_.find("id 10 has lost its access key"), std::string::npos) << messages_;
  EXPECT_NE(messages_.find("id 11 has placeholders %s"), std::string::npos) << messages_;
  EXPECT_FALSE(fs::exists(dir_ / "out.c"));

  Write("broken.strings", "10\t&Hjälp\n11 no tab\n");
  EXPECT_EQ(RunTool("broken.strings", "--c " + (dir_ / "out.c").string()), 1);
  EXPECT_NE(messages_.find("broken.strings: line 2: no tab"), std::string::npos) << messages_;
}

TEST_F(LangTool, NamesTheArgumentItCannotUse) {
  Write("swedish.strings", "10\t&Hjälp\n11\tSäg \"hej\"\n");
  const std::string out = "--c " + (dir_ / "out.c").string();
  struct Refusal {
    std::string source, more;
    const char* named;  // the message names it
  };
  const Refusal refusals[] = {
      {"missing.strings", out, "missing.strings"},
      {"swedish.strings", out + " --tag 70000", "--tag"},
      {"swedish.strings", out + " --tag sv", "--tag"},
      {"swedish.strings", out + " --colour", "--colour"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(RunTool(r.source, r.more), 2) << r.more;
    EXPECT_NE(messages_.find(r.named), std::string::npos) << messages_;
    EXPECT_FALSE(fs::exists(dir_ / "out.c")) << r.more;
  }
}

}  // namespace
