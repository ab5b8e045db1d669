// Runs the built orvload and compares what it prints with the sources the
// libraries were made from.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/lang/source_files.h"

namespace {

struct Outcome {
  std::string out;
  int status = -1;
};

Outcome Orvload(const std::string& arguments) {
  const std::string command = std::string(ORV_ORVLOAD) + " " + arguments + " 2>&1";
  Outcome run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.out.append(chunk, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(TextsCommand, PrintsEachLibraryExactlyAsItsSource) {
  for (const char* language : {"english", "swedish"}) {
    SCOPED_TRACE(language);
    const Outcome run = Orvload(std::string("texts ") + language);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, orv::test::ReadLangFile(std::string(language) + ".strings"));
  }
}

TEST(TextsCommand, AcceptsThePathOfALibraryFile) {
  const std::string orvload = ORV_ORVLOAD;
  const std::string library = orvload.substr(0, orvload.find_last_of('/') + 1) + "swedish.so";
  const Outcome run = Orvload("texts " + library);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, orv::test::ReadLangFile("swedish.strings"));
}

TEST(TextsCommand, FailsWithAMessageForALibraryThatCannotBeLoaded) {
  const Outcome run = Orvload("texts klingon");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.out.find("cannot load klingon.so"), std::string::npos) << run.out;
  const Outcome foreign = Orvload(std::string("texts ") + ORV_FIXTURE_DIR + "/not_a_language.so");
  EXPECT_NE(foreign.status, 0);
  EXPECT_NE(foreign.out.find("is not a language library"), std::string::npos) << foreign.out;
}

}  // namespace
