#include "sim/eeprom.h"

#include <fstream>
#include <iterator>

namespace orv::sim {
namespace {

// JEDEC command addresses of the data protection sequence, before masking
// to the device size ($1555/$0AAA on the 8 KB device).
constexpr std::uint32_t kCommandAddressA = 0x5555;
constexpr std::uint32_t kCommandAddressB = 0x2AAA;

constexpr SimTime kNever = SimTime::max();

}  // namespace

Eeprom::Eeprom(std::size_t size_bytes, SimTime write_cycle)
    : cells_(size_bytes, 0xFF), write_cycle_(write_cycle), page_buffer_(kPageBytes) {}

void Eeprom::Advance(SimTime now) {
  if (phase_ == Phase::kLoading && now - last_load_ > kByteLoadWindow) {
    phase_ = Phase::kCycle;
    ++write_cycles_;
    bool stuck = false;
    if (unlocked_ && page_ && stuck_cell_) {
      std::uint32_t cell = Mask(*stuck_cell_);
      stuck = cell / kPageBytes == *page_ && page_buffer_[cell % kPageBytes].has_value();
    }
    cycle_end_ = stuck ? kNever : last_load_ + kByteLoadWindow + write_cycle_;
  }
  if (phase_ == Phase::kCycle && now >= cycle_end_) {
    if (unlocked_ && page_) {
      for (std::size_t i = 0; i < kPageBytes; ++i)
        if (page_buffer_[i]) cells_[*page_ * kPageBytes + i] = *page_buffer_[i];
    }
    phase_ = Phase::kIdle;
  }
}

std::uint8_t Eeprom::Read(std::uint32_t offset, SimTime now) {
  Advance(now);
  if (phase_ != Phase::kIdle) return last_loaded_ ^ 0x80;
  return cells_[Mask(offset)];
}

void Eeprom::Write(std::uint32_t offset, std::uint8_t value, SimTime now) {
  Advance(now);
  if (phase_ == Phase::kCycle) return;  // the device ignores writes while it programs
  offset = Mask(offset);
  if (phase_ == Phase::kIdle) {
    phase_ = Phase::kLoading;
    sequence_step_ = 0;
    unlocked_ = false;
    page_.reset();
    for (auto& b : page_buffer_) b.reset();
  }
  last_load_ = now;
  last_loaded_ = value;
  if (unlocked_) {
    std::uint32_t page = offset / kPageBytes;
    if (!page_) page_ = page;
    if (page == *page_) page_buffer_[offset % kPageBytes] = value;
    return;
  }
  static constexpr struct {
    std::uint32_t address;
    std::uint8_t value;
  } kSequence[] = {{kCommandAddressA, 0xAA}, {kCommandAddressB, 0x55}, {kCommandAddressA, 0xA0}};
  if (sequence_step_ < 0) return;  // an unprotected load: the timer runs, nothing is stored
  const auto& expected = kSequence[sequence_step_];
  if (offset != Mask(expected.address) || value != expected.value) {
    sequence_step_ = -1;
    return;
  }
  if (++sequence_step_ == 3) unlocked_ = true;
}

SimTime Eeprom::NextChange(SimTime now) {
  Advance(now);
  switch (phase_) {
    case Phase::kLoading:
      // The load ends once the gap exceeds the window.
      return last_load_ + kByteLoadWindow + SimTime{1};
    case Phase::kCycle:
      return cycle_end_;
    case Phase::kIdle:
      break;
  }
  return SimTime::max();
}

bool Eeprom::Busy(SimTime now) {
  Advance(now);
  return phase_ != Phase::kIdle;
}

void Eeprom::PowerLoss() {
  phase_ = Phase::kIdle;
  unlocked_ = false;
  page_.reset();
}

void Eeprom::SetContents(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) cells_[Mask(offset + i)] = bytes[i];
}

Result<void> Eeprom::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot open EEPROM file '" + path + "'"};
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (bytes.size() != cells_.size())
    return Error{"EEPROM file '" + path + "' holds " + std::to_string(bytes.size()) +
                 " bytes, the device " + std::to_string(cells_.size())};
  cells_ = std::move(bytes);
  return {};
}

Result<void> Eeprom::SaveFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(cells_.data()),
            static_cast<std::streamsize>(cells_.size()));
  if (!out) return Error{"cannot write EEPROM file '" + path + "'"};
  return {};
}

}  // namespace orv::sim
