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

// What hc11run writes to stdout, or with `errors` to stderr alone.
RunResult hc11run(const std::string& args, bool errors = false) {
  std::string cmd =
      std::string(ORV_HC11RUN) + " " + args + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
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

struct RunCase {
  const char* name;
  std::string args;
  std::string output;
  int exit_code;
};

TEST(Hc11Run, ProgramsRunToTheirEnd) {
#ifndef ORV_HAVE_HC11_PROGRAMS
  GTEST_SKIP() << "m68hc11-as is not installed";
#endif
  const RunCase cases[] = {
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
  for (const RunCase& c : cases) {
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

TEST(Hc11Run, NamesWhatIsWrongWithAnArgument) {
#ifndef ORV_HAVE_HC11_PROGRAMS
  GTEST_SKIP() << "m68hc11-as is not installed";
#endif
  const std::string spin = program("spin");
  struct Refusal {
    std::string args;
    const char* named;  // the message names it
  };
  const Refusal refusals[] = {
      {"--org 0x10000 " + spin, "--org"},
      {"--org 12abc " + spin, "--org"},
      {"--max-cycles -1 " + spin, "--max-cycles"},
      {"--max-cycles many " + spin, "--max-cycles"},
      {"--cpu F1 " + spin, "--cpu"},
      {"--fast " + spin, "--fast"},
      {spin + " " + spin, spin.c_str()},
      {"/nonexistent.bin", "/nonexistent.bin"},
  };
  for (const Refusal& c : refusals) {
    RunResult r = hc11run(c.args, true);
    EXPECT_EQ(r.exit_code, 1) << c.args;
    EXPECT_NE(r.output.find(c.named), std::string::npos) << c.args << "\n" << r.output;
  }
}

// hc11run passes over idle loops as the simulated units do; stepping every
// instruction instead (--no-skip) prints the same, interrupts and timer
// included. The programs set their vectors in external RAM at $FFxx.
TEST(Hc11Run, PassingOverIdleLoopsChangesNothingItPrints) {
#ifndef ORV_HAVE_HC11_PROGRAMS
  GTEST_SKIP() << "m68hc11-as is not installed";
#endif
  struct Run {
    std::string args;
    std::string starts;
    int exit_code;
  };
  const Run runs[] = {
      {program("sci_tx_string"), "Sent on TDRE\nA=01 ", 0},
      {program("sci_tc_string"), "Sent on TC\nA=01 ", 0},
      // Four overflows and 32 real-time ticks.
      {program("timer_overflow"), "A=04 B=20 ", 0},
      // The compares' log full at $014C.
      {program("timer_compare"), "A=01 B=4C ", 0},
      {program("timer_poll"), "A=80 ", 0},
      {"--max-cycles 300000 " + program("sci_rx_echo"), "A=2C ", 3},
  };
  for (const Run& r : runs) {
    const RunResult skipped = hc11run(r.args);
    const RunResult stepped = hc11run("--no-skip " + r.args);
    EXPECT_TRUE(skipped.output.starts_with(r.starts)) << r.args << "\n" << skipped.output;
    EXPECT_EQ(skipped.exit_code, r.exit_code) << r.args;
    EXPECT_EQ(stepped.output, skipped.output) << r.args;
    EXPECT_EQ(stepped.exit_code, skipped.exit_code) << r.args;
  }
}

// Each instruction with its bytes, its text, the registers after it, its
// cycles and the total; here the first turn of the loop and the end.
TEST(Hc11Run, TracesEveryInstruction) {
#ifndef ORV_HAVE_HC11_PROGRAMS
  GTEST_SKIP() << "m68hc11-as is not installed";
#endif
  RunResult r = hc11run("--trace " + program("bcd_sum"));
  EXPECT_EQ(r.exit_code, 0);
  const std::string first_turn =
      R"(0000  CE 00 12        LDX #$0012             A=00 B=00 X=0012 Y=0000 SP=01FF CCR=D0   3 3
0003  4F              CLRA                   A=00 B=00 X=0012 Y=0000 SP=01FF CCR=D4   2 5
0004  5F              CLRB                   A=00 B=00 X=0012 Y=0000 SP=01FF CCR=D4   2 7
0005  AB 00           ADDA $00,X             A=19 B=00 X=0012 Y=0000 SP=01FF CCR=D0   4 11
0007  19              DAA                    A=19 B=00 X=0012 Y=0000 SP=01FF CCR=D0   2 13
0008  24 01           BCC $000B              A=19 B=00 X=0012 Y=0000 SP=01FF CCR=D0   3 16
000B  08              INX                    A=19 B=00 X=0013 Y=0000 SP=01FF CCR=D0   3 19
000C  8C 00 17        CPX #$0017             A=19 B=00 X=0013 Y=0000 SP=01FF CCR=D9   4 23
000F  26 F4           BNE $0005              A=19 B=00 X=0013 Y=0000 SP=01FF CCR=D9   3 26
0005  AB 00           ADDA $00,X             A=41 B=00 X=0013 Y=0000 SP=01FF CCR=F0   4 30
)";
  const std::string end =
      R"(0011  CF              STOP                   A=98 B=01 X=0017 Y=0000 SP=01FF CCR=D4   2 106
A=98 B=01 X=0017 Y=0000 SP=01FF PC=0011 CCR=D4 cycles=106
)";
  EXPECT_TRUE(r.output.starts_with(first_turn)) << r.output;
  EXPECT_TRUE(r.output.ends_with(end)) << r.output;
}

// While tracing, what the SCI sends comes as lines of its own, in order.
TEST(Hc11Run, TracesWhatTheSciSends) {
#ifndef ORV_HAVE_HC11_PROGRAMS
  GTEST_SKIP() << "m68hc11-as is not installed";
#endif
  RunResult r = hc11run("--trace " + program("sci_hello"));
  EXPECT_EQ(r.exit_code, 0);
  const auto h = r.output.find("\n      SCI sent $48 'H'\n");
  const auto i = r.output.find("\n      SCI sent $69 'i'\n");
  const auto bang = r.output.find("\n      SCI sent $21 '!'\n");
  ASSERT_NE(h, std::string::npos) << r.output;
  EXPECT_LT(h, i);
  EXPECT_LT(i, bang);
  EXPECT_NE(bang, std::string::npos);
  EXPECT_EQ(r.output.find("Hi!"), std::string::npos);
  EXPECT_TRUE(r.output.ends_with("CCR=D0 cycles=4200\n")) << r.output;
}

}  // namespace
