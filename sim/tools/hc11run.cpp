// Runs a raw MC68HC11 program on a bare chip with external RAM at
// $2000-$7FFF: prints what it sends through the SCI and, last, its registers.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/hc11/chip.h"
#include "sim/ram_device.h"

namespace {

using namespace orv::sim;
using namespace orv::sim::hc11;

constexpr std::uint16_t kExternalRamFirst = 0x2000;
constexpr std::uint16_t kExternalRamLast = 0x7FFF;
constexpr std::uint64_t kDefaultMaxCycles = 1'000'000;

enum ExitCode { kStopped = 0, kUsage = 1, kIllegal = 2, kCycleLimit = 3 };

// Writes every character the SCI sends, whatever its baud rate.
class StdoutLine final : public LineEndpoint {
 public:
  void receive(const LineFrame& frame) override {
    std::fputc(frame.value, stdout);
    mid_line = frame.value != '\n';
  }
  bool mid_line = false;
};

std::optional<std::uint64_t> parse_number(std::string_view s) {
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    s.remove_prefix(2);
    base = 16;
  } else if (s.starts_with("$")) {
    s.remove_prefix(1);
    base = 16;
  }
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<CpuType> parse_cpu(std::string_view s) {
  if (s == "A0") return CpuType::a0;
  if (s == "A1") return CpuType::a1;
  if (s == "E0") return CpuType::e0;
  if (s == "E1") return CpuType::e1;
  return std::nullopt;
}

int usage(const char* why) {
  std::fprintf(stderr,
               "hc11run: %s\nusage: hc11run [--cpu A0|A1|E0|E1] [--org ADDR] [--max-cycles N] "
               "PROGRAM.bin\n",
               why);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CpuType type = CpuType::e1;
  std::uint64_t org = 0;
  std::uint64_t max_cycles = kDefaultMaxCycles;
  const char* program = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--cpu" && has_value) {
      auto t = parse_cpu(argv[++i]);
      if (!t) return usage("unknown CPU type");
      type = *t;
    } else if (arg == "--org" && has_value) {
      auto v = parse_number(argv[++i]);
      if (!v || *v > 0xFFFF) return usage("bad --org address");
      org = *v;
    } else if (arg == "--max-cycles" && has_value) {
      auto v = parse_number(argv[++i]);
      if (!v) return usage("bad --max-cycles count");
      max_cycles = *v;
    } else if (!arg.starts_with("--") && program == nullptr) {
      program = argv[i];
    } else {
      return usage("bad arguments");
    }
  }
  if (program == nullptr) return usage("no program given");

  std::ifstream in(program, std::ios::binary);
  if (!in) return usage("cannot read the program file");
  std::vector<std::uint8_t> code((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());

  Chip chip(type, BootMode::expanded);
  RamDevice external_ram(kExternalRamFirst, kExternalRamLast - kExternalRamFirst + 1);
  chip.external_bus().attach(kExternalRamFirst, kExternalRamLast, external_ram);
  StdoutLine out;
  chip.connect_tx(&out);

  std::uint64_t end = org + code.size();
  if (end <= chip.ram_size()) {
    std::copy(code.begin(), code.end(), chip.ram().begin() + static_cast<std::ptrdiff_t>(org));
  } else if (org >= kExternalRamFirst && end <= kExternalRamLast + 1u) {
    std::copy(code.begin(), code.end(),
              external_ram.bytes().begin() + static_cast<std::ptrdiff_t>(org - kExternalRamFirst));
  } else {
    return usage("the program fits neither on-chip RAM nor external RAM at $2000-$7FFF");
  }

  Cpu& cpu = chip.cpu();
  cpu.regs = Registers{};
  cpu.regs.sp = static_cast<std::uint16_t>(chip.ram_size() - 1);
  cpu.start_at(static_cast<std::uint16_t>(org));

  int code_out = kCycleLimit;
  std::uint16_t stop_pc = cpu.regs.pc;
  while (chip.cycles() < max_cycles) {
    std::uint16_t pc = cpu.regs.pc;
    chip.step();
    if (cpu.state() == CpuState::faulted) {
      const Fault& f = *cpu.fault();
      if (f.prebyte != 0) {
        std::fprintf(stderr, "hc11run: illegal opcode %02X %02X at %04X\n", f.prebyte, f.opcode,
                     f.address);
      } else {
        std::fprintf(stderr, "hc11run: illegal opcode %02X at %04X\n", f.opcode, f.address);
      }
      stop_pc = f.address;
      code_out = kIllegal;
      break;
    }
    if (cpu.last_was_stop() || cpu.state() == CpuState::waiting) {
      stop_pc = pc;
      code_out = kStopped;
      break;
    }
    stop_pc = cpu.regs.pc;
  }
  const std::uint64_t cycles = chip.cycles();
  chip.finish_transmission();
  // The register line stands on a line of its own.
  if (out.mid_line) std::fputc('\n', stdout);
  const Registers& r = cpu.regs;
  std::printf("A=%02X B=%02X X=%04X Y=%04X SP=%04X PC=%04X CCR=%02X cycles=%llu\n", r.a, r.b, r.x,
              r.y, r.sp, stop_pc, r.ccr, static_cast<unsigned long long>(cycles));
  return code_out;
}
