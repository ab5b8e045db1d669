#pragma once
// A parallel EEPROM of the 8 KB or 32 KB family with 64-byte pages and
// JEDEC software data protection permanently enabled, as fitted to the
// units. Every write must be preceded by 0xAA to $5555, 0x55 to $2AAA and
// 0xA0 to $5555 (device addresses, masked to the device size); a write
// without that sequence starts the write timer but stores nothing.
//
// Bytes of one page load must each follow the previous one within the
// byte-load window (150 us); the first longer gap starts the write cycle
// and bytes written during it are lost. While the cycle runs, reads return
// the last byte loaded with bit 7 complemented (data polling).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "sim/sim_time.h"

namespace orv::sim {

class Eeprom {
 public:
  static constexpr std::size_t kPageBytes = 64;
  static constexpr SimTime kByteLoadWindow = std::chrono::microseconds{150};
  static constexpr SimTime kDefaultWriteCycle = std::chrono::milliseconds{5};

  // size_bytes is 8192 or 32768; a fresh device is erased to 0xFF.
  explicit Eeprom(std::size_t size_bytes, SimTime write_cycle = kDefaultWriteCycle);

  std::size_t size() const { return cells_.size(); }

  // offset is the device address: the bus address with the bits above the
  // device size dropped, as the chip's address pins see it.
  std::uint8_t Read(std::uint32_t offset, SimTime now);
  void Write(std::uint32_t offset, std::uint8_t value, SimTime now);

  // True while a page load or write cycle is under way at `now`.
  bool Busy(SimTime now);
  // When reads next answer otherwise without a write: the end of the byte
  // load window or of the write cycle; never while idle.
  SimTime NextChange(SimTime now);

  // Loss of supply: a load or cycle in progress is abandoned and its bytes
  // are not stored.
  void PowerLoss();

  // Fault: a write cycle that includes this cell never completes, so data
  // polling never shows the written value (until the supply is lost).
  void SetStuckCell(std::optional<std::uint32_t> offset) { stuck_cell_ = offset; }
  void SetWriteCycle(SimTime write_cycle) { write_cycle_ = write_cycle; }
  SimTime write_cycle() const { return write_cycle_; }
  // Write cycles started since the device was made (for timing bounds).
  std::uint64_t write_cycles() const { return write_cycles_; }

  // The stored contents, without any timing (inspection, persistence).
  const std::vector<std::uint8_t>& contents() const { return cells_; }
  void SetContents(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);

  Result<void> LoadFile(const std::string& path);
  Result<void> SaveFile(const std::string& path) const;

 private:
  enum class Phase { kIdle, kLoading, kCycle };

  void Advance(SimTime now);
  std::uint32_t Mask(std::uint32_t offset) const {
    return offset & static_cast<std::uint32_t>(cells_.size() - 1);
  }

  std::vector<std::uint8_t> cells_;
  SimTime write_cycle_;
  std::optional<std::uint32_t> stuck_cell_;

  Phase phase_ = Phase::kIdle;
  SimTime last_load_{0};  // time of the last byte loaded in this load
  SimTime cycle_end_{0};
  // The first three bytes of a load are checked against the unlock sequence;
  // once it has been seen, later bytes of the load are data.
  int sequence_step_ = 0;
  bool unlocked_ = false;
  std::optional<std::uint32_t> page_;  // page of the first data byte
  std::vector<std::optional<std::uint8_t>> page_buffer_;
  std::uint8_t last_loaded_ = 0xFF;
  std::uint64_t write_cycles_ = 0;
};

}  // namespace orv::sim
