#pragma once
// A bare unit for running our boot-loaders: the emulated chip started in
// bootstrap mode, the host's end of the line, and external memory that logs
// every bus cycle with its simulated time.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "loader/boot_loader.h"
#include "sim/hc11/chip.h"
#include "sim/host_endpoint.h"

namespace orv::sim {

struct BusCycle {
  std::uint16_t address;
  std::uint8_t value;
  SimTime time;
  // Compared by what was on the bus; tests look at the times themselves.
  bool operator==(const BusCycle& o) const { return address == o.address && value == o.value; }
};

inline void PrintTo(const BusCycle& c, std::ostream* os) {
  *os << std::hex << c.address << "<-" << unsigned(c.value) << std::dec << " @" << c.time.count()
      << "ns";
}

// Memory that records what the loader does to it. With a busy time it
// answers like a data-polling EEPROM: after each write, reads return the
// complement of bit 7 of the byte last written until the time has passed.
class RecordingMemory final : public hc11::ExternalDevice {
 public:
  RecordingMemory(std::uint16_t base, std::size_t size, SimTime busy = SimTime{0})
      : base_(base), busy_(busy), bytes_(size, 0xFF) {}

  std::vector<BusCycle> writes;
  std::vector<BusCycle> reads;

  std::uint8_t& at(std::uint16_t address) { return bytes_[address - base_]; }
  SimTime busy_until() const { return busy_until_; }

  std::uint8_t read(std::uint16_t address, SimTime now) override {
    std::uint8_t v = at(address);
    if (now < busy_until_) v = static_cast<std::uint8_t>((v & 0x7F) | (~last_ & 0x80));
    reads.push_back({address, v, now});
    return v;
  }
  void write(std::uint16_t address, std::uint8_t value, SimTime now) override {
    writes.push_back({address, value, now});
    at(address) = value;
    last_ = value;
    busy_until_ = now + busy_;
  }

 private:
  std::uint16_t base_;
  SimTime busy_;
  std::vector<std::uint8_t> bytes_;
  std::uint8_t last_ = 0;
  SimTime busy_until_{0};
};

inline constexpr SimTime kEepromBusy = std::chrono::microseconds(300);
inline constexpr std::uint16_t kLatch = 0x2000;
inline constexpr std::uint16_t kEepromBase = 0x8000;

// A processor type, its boot-loader image and block size.
struct LoaderVariant {
  Processor cpu;
  unsigned loaderSize;
  const char* name;
};

inline void PrintTo(const LoaderVariant& v, std::ostream* os) {
  *os << v.name;
}

class LoaderUnit {
 public:
  explicit LoaderUnit(const LoaderVariant& v)
      : variant(v),
        image(*FindBootLoaderResource(BootLoaderResourceName(v.loaderSize))),
        chip(v.cpu, hc11::BootMode::bootstrap),
        host(1200),
        latch(kLatch, 1),
        eeprom(kEepromBase, 0x8000, kEepromBusy) {
    host.connect(&chip);
    chip.connect_tx(&host);
    chip.external_bus().attach(kLatch, kLatch, latch);
    chip.external_bus().attach(kEepromBase, 0xFFFF, eeprom);
  }

  unsigned block_size() const { return BootLoaderBlockSize(variant.loaderSize); }
  SimTime char_time() const { return LineFrame{0, SimTime{0}, host.baud()}.end(); }

  // The bootstrap download; returns the echo, sampled until the program has
  // had time to start (the E series waits for four idle characters).
  std::vector<LineByte> download() {
    const std::vector<std::uint8_t> wire = BootLoaderWireBytes(image, variant.loaderSize);
    const SimTime sent = host.send(wire, chip.now());
    chip.run_until(sent + 6 * char_time());
    return host.take(chip.now());
  }

  // Sends the bytes, lets the unit run for `after` beyond their end, and
  // returns what came back; every byte received also goes to the transcript.
  std::vector<std::uint8_t> exchange(std::span<const std::uint8_t> bytes,
                                     SimTime after = std::chrono::milliseconds(20)) {
    const SimTime sent = host.send(bytes, chip.now());
    chip.run_until(sent + after);
    std::vector<std::uint8_t> got;
    for (const LineByte& b : host.take(chip.now())) {
      if (b.noise || b.framing) ++garbled;
      got.push_back(b.value);
    }
    transcript.insert(transcript.end(), got.begin(), got.end());
    return got;
  }
  std::vector<std::uint8_t> exchange(std::initializer_list<std::uint8_t> bytes,
                                     SimTime after = std::chrono::milliseconds(20)) {
    return exchange(std::span<const std::uint8_t>(bytes.begin(), bytes.size()), after);
  }

  // The host's opening: the download, the speed change at 1200 baud, then
  // the line at 9600.
  void start_at_9600() {
    ASSERT_EQ(download().size(), BootLoaderEchoBytes(image, variant.loaderSize).size());
    exchange({0x01, 0xFF}, std::chrono::milliseconds(200));
    host.set_baud(9600);
  }

  // 01 00 and one block of data bytes.
  std::vector<std::uint8_t> write_block(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> bytes{0x01, 0x00};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return exchange(bytes);
  }
  // The unlock-address block: the two addresses and filler.
  std::vector<std::uint8_t> unlock_block(std::uint16_t ua1, std::uint16_t ua2,
                                         std::uint8_t filler = 0x5A) {
    std::vector<std::uint8_t> data(block_size(), filler);
    data[0] = static_cast<std::uint8_t>(ua1 >> 8);
    data[1] = static_cast<std::uint8_t>(ua1);
    data[2] = static_cast<std::uint8_t>(ua2 >> 8);
    data[3] = static_cast<std::uint8_t>(ua2);
    return write_block(data);
  }

  LoaderVariant variant;
  std::span<const std::uint8_t> image;
  hc11::Chip chip;
  HostEndpoint host;
  RecordingMemory latch;
  RecordingMemory eeprom;
  std::vector<std::uint8_t> transcript;  // every byte the loader sent after the echo
  int garbled = 0;
};

}  // namespace orv::sim
