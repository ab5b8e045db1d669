// Our two boot-loaders in the emulated chip: the bootstrap download, then
// the host's programming of external EEPROM block by block at 9600 baud.
// Prints emulated E-clock cycles per second of host time and the multiple
// of a real 2 MHz part; a real-time unit must cost under 5 % of a core.
#include <chrono>
#include <cstdio>
#include <vector>

#include "loader/boot_loader.h"
#include "sim/hc11/chip.h"
#include "sim/host_endpoint.h"

using namespace orv;
using namespace orv::sim;

namespace {

constexpr double kRealPartHz = 2'000'000.0;
constexpr unsigned kBlocks = 400;

// EEPROM as data polling sees it: busy for a while after each write.
class PollingEeprom final : public hc11::ExternalDevice {
 public:
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x8000, 0xFF);
  std::uint8_t read(std::uint16_t a, SimTime now) override {
    std::uint8_t v = bytes[a - 0x8000];
    return now < busy_until_ ? static_cast<std::uint8_t>(v ^ 0x80) : v;
  }
  void write(std::uint16_t a, std::uint8_t v, SimTime now) override {
    bytes[a - 0x8000] = v;
    busy_until_ = now + std::chrono::microseconds(300);
  }

 private:
  SimTime busy_until_{0};
};

// Runs until `count` bytes have come back or `limit` of simulated time.
std::vector<LineByte> AwaitReplies(hc11::Chip& chip, HostEndpoint& host, std::size_t count,
                                   SimTime limit) {
  std::vector<LineByte> got;
  const SimTime end = chip.now() + limit;
  while (got.size() < count && chip.now() < end) {
    chip.run_until(chip.now() + std::chrono::microseconds(100));
    for (const LineByte& b : host.take(chip.now())) got.push_back(b);
  }
  return got;
}

bool Run(Processor cpu, unsigned loaderSize, const char* what) {
  using Clock = std::chrono::steady_clock;
  const auto image = *FindBootLoaderResource(BootLoaderResourceName(loaderSize));
  const unsigned block = BootLoaderBlockSize(loaderSize);
  hc11::Chip chip(cpu, hc11::BootMode::bootstrap);
  HostEndpoint host(1200);
  host.connect(&chip);
  chip.connect_tx(&host);
  PollingEeprom eeprom;
  chip.external_bus().attach(0x8000, 0xFFFF, eeprom);

  const auto t0 = Clock::now();
  const auto wire = BootLoaderWireBytes(image, loaderSize);
  host.send(wire, chip.now());
  bool ok =
      AwaitReplies(chip, host, wire.size() - 1, std::chrono::seconds(6)).size() == wire.size() - 1;
  // The E series ends a 510-byte download only after four idle characters;
  // a speed change sent sooner would become download bytes 511 and 512.
  chip.run_until(chip.now() + std::chrono::milliseconds(50));
  host.send(std::vector<std::uint8_t>{0x01, 0xFF}, chip.now());
  chip.run_until(chip.now() + std::chrono::milliseconds(200));
  host.set_baud(9600);

  std::vector<std::uint8_t> unlock{0x01, 0x00, 0xEA, 0xAA, 0xF5, 0x55};
  unlock.resize(2 + block, 0x00);
  host.send(unlock, chip.now());
  ok = ok && AwaitReplies(chip, host, 1, std::chrono::milliseconds(200)).size() == 1;
  const std::uint16_t start = 0x8000;
  host.send(std::vector<std::uint8_t>{0x01, 0x02, start >> 8}, chip.now());
  for (unsigned n = 0; n < kBlocks && ok; ++n) {
    std::vector<std::uint8_t> bytes{0x01, 0x00};
    for (unsigned i = 0; i < block; ++i) bytes.push_back(static_cast<std::uint8_t>(n + 7 * i));
    host.send(bytes, chip.now());
    auto ack = AwaitReplies(chip, host, 1, std::chrono::milliseconds(200));
    ok = ack.size() == 1 && ack[0].value == 0x06;
    if (!ok) std::printf("  block %u was not acknowledged\n", n);
  }
  const std::chrono::duration<double> host_time = Clock::now() - t0;
  ok = ok && eeprom.bytes[kBlocks * block - 1] ==
                 static_cast<std::uint8_t>(kBlocks - 1 + 7 * (block - 1));

  const double rate = static_cast<double>(chip.cycles()) / host_time.count();
  std::printf("%-44s %5.2f s emulated in %6.3f s  %12.0f cycles/s  %6.1f x real time%s\n", what,
              static_cast<double>(chip.cycles()) / kRealPartHz, host_time.count(), rate,
              rate / kRealPartHz, ok ? "" : "  (FAILED: the run did not complete)");
  return ok;
}

}  // namespace

// A0 and E0: no on-chip EEPROM at 0xB600 to hide the external memory there.
int main() {
  bool ok = Run(Processor::kA0, kSmallLoaderSize, "small loader: download + 400 blocks of 16");
  ok = Run(Processor::kE0, kLargeLoaderSize, "large loader: download + 400 blocks of 64") && ok;
  return ok ? 0 : 1;
}
