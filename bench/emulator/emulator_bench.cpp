// Emulated E-clock cycles per second of host time, against a real part at
// 2 MHz. A real-time unit must cost under 5 % of a core: 20 times or better.
#include <chrono>
#include <cstdio>
#include <vector>

#include "sim/hc11/chip.h"
#include "sim/host_endpoint.h"

using namespace orv;
using namespace orv::sim;
using namespace orv::sim::hc11;

namespace {

constexpr double kRealPartHz = 2'000'000.0;

void report(const char* what, std::uint64_t cycles, std::chrono::duration<double> host) {
  double rate = static_cast<double>(cycles) / host.count();
  std::printf("%-40s %12.0f cycles/s  %6.1f x real time\n", what, rate, rate / kRealPartHz);
}

// A polling loop that keeps the SCI busy as a boot-loader does, with data
// moves, arithmetic and bit tests between the polls.
const std::vector<std::uint8_t> kWorkload = {
    0xCE, 0x10, 0x00,        // LDX #$1000
    0x18, 0xCE, 0x00, 0x80,  // loop: LDY #$0080
    0x86, 0x10,              // LDAA #$10
    0x18, 0xA7, 0x00,        // fill: STAA 0,Y
    0x18, 0x08,              // INY
    0x4A,                    // DECA
    0x26, 0xF8,              // BNE fill
    0x1F, 0x2E, 0x80, 0x05,  // BRCLR $2E,X,#$80,skip
    0x86, 0x55,              // LDAA #$55
    0xA7, 0x2F,              // STAA $2F,X
    0xCC, 0x12, 0x34,        // skip: LDD #$1234
    0xC3, 0x00, 0x01,        // ADDD #1
    0x3D,                    // MUL
    0x20, 0xDE,              // BRA loop
};

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  {
    Chip chip(Processor::kE1, BootMode::special_test);
    std::copy(kWorkload.begin(), kWorkload.end(), chip.ram().begin());
    chip.write(0x102B, 0x30);
    chip.write(0x102D, sccr2::TE | sccr2::RE);
    chip.cpu().start_at(0);
    HostEndpoint host(9600);
    host.connect(&chip);
    chip.connect_tx(&host);
    auto t0 = Clock::now();
    const SimTime span = std::chrono::seconds(20);
    for (SimTime t = chip.now(); chip.now() < span; t += std::chrono::milliseconds(10)) {
      chip.run_until(t);
      host.take(chip.now());
    }
    report("CPU loop with SCI at 9615 baud", chip.cycles(), Clock::now() - t0);
    if (chip.cpu().state() != CpuState::running)
      std::printf("  (the workload stopped: %d)\n", int(chip.cpu().state()));
  }
  {
    Chip chip(Processor::kE1, BootMode::bootstrap);
    HostEndpoint host(1200);
    host.connect(&chip);
    chip.connect_tx(&host);
    std::vector<std::uint8_t> wire{0xFF};
    wire.insert(wire.end(), kWorkload.begin(), kWorkload.end());
    wire.resize(511, 0xFF);
    auto t0 = Clock::now();
    host.send(wire, chip.now());
    chip.run_until(std::chrono::seconds(10));
    report("bootstrap download of 510 bytes, then run", chip.cycles(), Clock::now() - t0);
  }
  return 0;
}
