#include "sim/hc11/bootstrap.h"

#include "sim/hc11/chip.h"

namespace orv::sim::hc11 {
namespace {

constexpr std::uint8_t kLeadByte = 0xFF;
constexpr std::uint8_t kBaud1200 = 0x33;  // E / 16 / 13 / 8 at E = 2 MHz
// The firmware polls in a short loop; its slice is far below a bit time.
constexpr unsigned kSliceCycles = 16;
// The E series ends a download after four idle character times.
constexpr int kIdleCharacters = 4;

}  // namespace

void Bootstrap::start(Chip& chip) {
  phase_ = Phase::waiting_for_lead;
  loaded_ = 0;
  echo_.reset();
  started_at_.reset();
  chip.write_register(kBaud, kBaud1200);
  chip.write_register(kSccr2, sccr2::TE | sccr2::RE);
}

unsigned Bootstrap::step(Chip& chip) {
  chip.tick(kSliceCycles);
  const SimTime now = chip.now();

  if (echo_ && (chip.sci_.status() & scsr::TDRE)) {
    chip.write_register(kScdr, *echo_);
    echo_.reset();
  }

  const bool e_series = chip.ram_size() > 256;
  std::uint8_t status = chip.read_register(kScsr);
  if (status & scsr::RDRF) {
    std::uint8_t byte = chip.read_register(kScdr);
    last_byte_ = now;
    if (phase_ == Phase::waiting_for_lead) {
      // Only a clean lead byte starts the download; anything else is ignored.
      if (byte == kLeadByte && !(status & (scsr::NF | scsr::FE))) phase_ = Phase::loading;
      return kSliceCycles;
    }
    chip.ram_[loaded_++] = byte;
    echo_ = byte;
    if (loaded_ == chip.ram_size()) finish(chip);
    return kSliceCycles;
  }

  if (phase_ == Phase::loading && e_series && echo_ == std::nullopt) {
    SimTime idle_limit = kIdleCharacters * (LineFrame{0, SimTime{0}, chip.sci_.baud()}.end());
    if (now - last_byte_ >= idle_limit) finish(chip);
  }
  return kSliceCycles;
}

void Bootstrap::finish(Chip& chip) {
  // The last echo still goes out; the program starts while it is sent.
  if (echo_ && (chip.sci_.status() & scsr::TDRE)) {
    chip.write_register(kScdr, *echo_);
    echo_.reset();
  }
  phase_ = Phase::off;
  started_at_ = chip.now();
  Cpu& cpu = chip.cpu_;
  cpu.regs = Registers{};
  cpu.regs.sp = static_cast<std::uint16_t>(chip.ram_size() - 1);
  cpu.start_at(0x0000);
}

}  // namespace orv::sim::hc11
