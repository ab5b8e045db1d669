// Runs a raw MC68HC11 program on a bare chip with external RAM at
// $2000-$FFFF: prints what it sends through the SCI and, last, its registers.
// It runs as the simulated units do, passing over idle loops; --no-skip
// steps every instruction instead, so the two can be compared. With --trace
// it prints every instruction as it executes, so a program that misbehaves
// can be read step by step.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/whole_number_option.h"
#include "sim/hc11/chip.h"
#include "sim/hc11/disassembler.h"
#include "sim/ram_device.h"

namespace {

using namespace orv;
using namespace orv::sim;
using namespace orv::sim::hc11;

// Up to $FFFF, so a program can set its own interrupt vectors.
constexpr std::uint16_t kExternalRamFirst = 0x2000;
constexpr std::uint16_t kExternalRamLast = 0xFFFF;
constexpr std::uint64_t kDefaultMaxCycles = 1'000'000;

enum ExitCode { kStopped = 0, kUsage = 1, kIllegal = 2, kCycleLimit = 3 };

// Writes every character the SCI sends, whatever its baud rate. While
// tracing, each one waits for the line of the instruction it ended under and
// then gets a line of its own.
class StdoutLine final : public LineEndpoint {
 public:
  explicit StdoutLine(bool tracing) : tracing_(tracing) {}
  void receive(const LineFrame& frame) override {
    if (tracing_) {
      sent_.push_back(frame.value);
      return;
    }
    std::fputc(frame.value, stdout);
    mid_line = frame.value != '\n';
  }
  void print_sent() {
    for (std::uint8_t c : sent_) {
      std::printf("      SCI sent $%02X", c);
      if (c >= 0x20 && c < 0x7F) std::printf(" '%c'", c);
      std::printf("\n");
    }
    sent_.clear();
  }
  bool mid_line = false;

 private:
  bool tracing_;
  std::vector<std::uint8_t> sent_;
};

// One executed instruction: where it was, its bytes and text, the registers
// after it, its cycles and the cycles since the start.
void print_trace_line(std::uint16_t pc, const std::vector<std::uint8_t>& bytes,
                      const std::string& text, const Registers& r, unsigned cycles,
                      std::uint64_t total) {
  std::string hex;
  for (std::uint8_t b : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X ", b);
    hex += two;
  }
  std::printf("%04X  %-15s %-22s A=%02X B=%02X X=%04X Y=%04X SP=%04X CCR=%02X %3u %llu\n", pc,
              hex.c_str(), text.c_str(), r.a, r.b, r.x, r.y, r.sp, r.ccr, cycles,
              static_cast<unsigned long long>(total));
}

struct Arguments {
  Processor type = kDefaultProcessor;
  std::uint64_t org = 0;
  std::uint64_t max_cycles = kDefaultMaxCycles;
  bool trace = false;
  bool no_skip = false;
  std::string program;
};

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  CLI::App app{
      "hc11run: runs a raw MC68HC11 program on a bare chip with external RAM at "
      "$2000-$FFFF (where the program may set its interrupt vectors) and prints what it sends "
      "through the SCI and, last, its registers. It passes over idle loops as the simulated "
      "units do. Exit status: 0 stopped (STOP or WAI), 1 bad arguments, 2 illegal opcode, 3 "
      "cycle limit reached."};
  // A path may begin with '/' (CLI11 reads that as an option on Windows).
  app.allow_windows_style_options(false);
  std::string cpu_name(FactsOf(kDefaultProcessor).name);
  app.add_option("--cpu", cpu_name, "the chip")
      ->check(CLI::IsMember(ProcessorNames()))
      ->default_str(cpu_name);
  app.add_option("--org", args.org, "where the program is placed and starts ($2000, 0x2000)")
      ->transform(orv::WholeNumber(0, 0xFFFF))
      ->default_str("0");
  app.add_option("--max-cycles", args.max_cycles, "E-clock cycles after which the run ends")
      ->transform(orv::WholeNumber(0, UINT64_MAX))
      ->default_val(kDefaultMaxCycles);
  app.add_flag("--trace", args.trace,
               "print each instruction as it executes (address, bytes, instruction, registers "
               "after it, its cycles, the total), stepping every one: no idle loop is passed over");
  app.add_flag("--no-skip", args.no_skip,
               "step every instruction, passing over no idle loop; the output is the same as "
               "without it");
  app.add_option("program", args.program, "the program's raw bytes")
      ->required()
      ->check(CLI::ExistingFile);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsage;
  }
  args.type = *ProcessorNamed(cpu_name);

  std::ifstream in(args.program, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hc11run: cannot read %s\n", args.program.c_str());
    return kUsage;
  }
  std::vector<std::uint8_t> code((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());

  Chip chip(args.type, BootMode::expanded);
  RamDevice external_ram(kExternalRamFirst, kExternalRamLast - kExternalRamFirst + 1);
  chip.external_bus().attach(kExternalRamFirst, kExternalRamLast, external_ram);
  StdoutLine out(args.trace);
  chip.connect_tx(&out);

  const std::uint64_t org = args.org;
  const std::uint64_t end = org + code.size();
  if (end <= chip.ram_size()) {
    std::copy(code.begin(), code.end(), chip.ram().begin() + static_cast<std::ptrdiff_t>(org));
  } else if (org >= kExternalRamFirst && end <= kExternalRamLast + 1u) {
    std::copy(code.begin(), code.end(),
              external_ram.bytes().begin() + static_cast<std::ptrdiff_t>(org - kExternalRamFirst));
  } else {
    std::fprintf(stderr,
                 "hc11run: the program fits neither on-chip RAM nor external RAM at "
                 "$2000-$FFFF\n");
    return kUsage;
  }

  Cpu& cpu = chip.cpu();
  cpu.regs = Registers{};
  cpu.regs.sp = static_cast<std::uint16_t>(chip.ram_size() - 1);
  cpu.start_at(static_cast<std::uint16_t>(org));

  // The run ends after a STOP or WAI, or an illegal opcode.
  auto halted = [&cpu] {
    return cpu.state() == CpuState::faulted || cpu.last_was_stop() ||
           cpu.state() == CpuState::waiting;
  };
  if (args.trace) {
    while (chip.cycles() < args.max_cycles && !halted()) {
      const std::uint16_t pc = cpu.regs.pc;
      Disassembled instruction = disassemble(pc, [&chip](std::uint16_t a) { return chip.read(a); });
      const unsigned cycles = chip.step();
      if (cpu.last_was_interrupt()) {
        char text[32];
        std::snprintf(text, sizeof text, "interrupt -> $%04X", cpu.regs.pc);
        instruction = Disassembled{{}, text};
      }
      print_trace_line(pc, instruction.bytes, instruction.text, cpu.regs, cycles, chip.cycles());
      out.print_sent();
    }
  } else if (args.no_skip) {
    while (chip.cycles() < args.max_cycles && !halted()) chip.step();
  } else {
    const SimTime limit = args.max_cycles < static_cast<std::uint64_t>(SimTime::max() / kCycleTime)
                              ? static_cast<std::int64_t>(args.max_cycles) * kCycleTime
                              : SimTime::max();
    chip.run_until(limit, halted);
  }

  int code_out = kCycleLimit;
  std::uint16_t stop_pc = cpu.regs.pc;
  if (cpu.state() == CpuState::faulted) {
    std::fflush(stdout);  // the trace before the message, should both go to one place
    const Fault& f = *cpu.fault();
    if (f.prebyte != 0) {
      std::fprintf(stderr, "hc11run: illegal opcode %02X %02X at %04X\n", f.prebyte, f.opcode,
                   f.address);
    } else {
      std::fprintf(stderr, "hc11run: illegal opcode %02X at %04X\n", f.opcode, f.address);
    }
    stop_pc = f.address;
    code_out = kIllegal;
  } else if (halted()) {
    stop_pc = static_cast<std::uint16_t>(cpu.regs.pc - 1);  // STOP and WAI are one byte
    code_out = kStopped;
  }
  const std::uint64_t cycles = chip.cycles();
  chip.finish_transmission();
  out.print_sent();
  // The register line stands on a line of its own.
  if (out.mid_line) std::fputc('\n', stdout);
  const Registers& r = cpu.regs;
  std::printf("A=%02X B=%02X X=%04X Y=%04X SP=%04X PC=%04X CCR=%02X cycles=%llu\n", r.a, r.b, r.x,
              r.y, r.sp, stop_pc, r.ccr, static_cast<unsigned long long>(cycles));
  return code_out;
}
