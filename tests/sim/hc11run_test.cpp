// Small assembled programs run to completion through hc11run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace {

struct RunResult {
  std::string output;
  int exit_code;
};

RunResult hc11run(const std::string& args) {
  std::string cmd = std::string(ORV_HC11RUN) + " " + args + " 2>/dev/null";
  RunResult r{"", -1};
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[256];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string program(const char* name) {
  return std::string(ORV_SIM_PROGRAMS) + "/" + name + ".bin";
}

struct Case {
  const char* name;
  std::string args;
  std::string output;
  int exit_code;
};

TEST(Hc11Run, ProgramsRunToTheirEnd) {
#ifndef ORV_HAVE_HC11_PROGRAMS
  GTEST_SKIP() << "m68hc11-as is not installed";
#endif
  const Case cases[] = {
      // Cycle counts summed by hand from the manual's table.
      {"DAA over a table, STOP ends it", program("bcd_sum"),
       "A=98 B=01 X=0017 Y=0000 SP=01FF PC=0011 CCR=D4 cycles=106\n", 0},
      {"SCI output goes to stdout", program("sci_hello"),
       "Hi!\nA=42 B=00 X=0022 Y=0000 SP=01FF PC=001E CCR=D0 cycles=4200\n", 0},
      {"external RAM, stack, IDIV and MUL", "--org 0x2000 " + program("external_stack_at2000"),
       "A=00 B=84 X=0000 Y=0006 SP=01FF PC=2015 CCR=D1 cycles=134\n", 0},
      {"the A series has 256 bytes of RAM",
       "--cpu A0 --org 0x2000 " + program("external_stack_at2000"),
       "A=00 B=84 X=0000 Y=0006 SP=00FF PC=2015 CCR=D1 cycles=134\n", 0},
      {"illegal opcode", program("illegal"),
       "A=01 B=00 X=0000 Y=0000 SP=01FF PC=0002 CCR=D0 cycles=4\n", 2},
      {"cycle limit", "--max-cycles 100 " + program("spin"),
       "A=00 B=00 X=0011 Y=0000 SP=01FF PC=0000 CCR=D0 cycles=102\n", 3},
  };
  for (const Case& c : cases) {
    RunResult r = hc11run(c.args);
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
  }
}

TEST(Hc11Run, RefusesBadArguments) {
  for (const char* args : {"", "--cpu F1 x.bin", "--org zz x.bin", "/nonexistent.bin"}) {
    RunResult r = hc11run(args);
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_EQ(r.output, "") << args;
  }
}

}  // namespace
