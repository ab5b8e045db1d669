#pragma once
// The main timer: the free-running counter TCNT behind its prescaler, the
// five output compares, the real-time interrupt, their flags in TFLG1 and
// TFLG2 and their interrupt enables in TMSK1 and TMSK2. Time is counted in
// E-clock cycles. The input captures and the pulse accumulator have no pins
// here: their registers hold what is written, their flags never rise.
#include <array>
#include <cstdint>
#include <limits>

namespace orv::sim::hc11 {

// Register offsets in the block at $1000; the timer answers for all of
// $0E-$27.
inline constexpr std::uint8_t kTcntHigh = 0x0E;
inline constexpr std::uint8_t kTcntLow = 0x0F;
inline constexpr std::uint8_t kToc1 = 0x16;  // TOC1-TOC4 and TI4/O5, two bytes each
inline constexpr std::uint8_t kTmsk1 = 0x22;
inline constexpr std::uint8_t kTflg1 = 0x23;
inline constexpr std::uint8_t kTmsk2 = 0x24;
inline constexpr std::uint8_t kTflg2 = 0x25;
inline constexpr std::uint8_t kPactl = 0x26;

namespace tflg2 {
inline constexpr std::uint8_t TOF = 0x80;
inline constexpr std::uint8_t RTIF = 0x40;
}  // namespace tflg2
namespace tmsk2 {
inline constexpr std::uint8_t TOI = 0x80;
inline constexpr std::uint8_t RTII = 0x40;
inline constexpr std::uint8_t PR = 0x03;
}  // namespace tmsk2
namespace pactl {
inline constexpr std::uint8_t I4O5 = 0x04;  // E series: TI4/O5 captures instead of comparing
inline constexpr std::uint8_t RTR = 0x03;
}  // namespace pactl

class Timer {
 public:
  static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

  static bool owns(std::uint8_t reg) { return reg >= kTcntHigh && reg <= 0x27; }

  // The counter and the real-time divider start again at cycle `now`.
  void reset(std::uint64_t now, bool e_series);
  // Register access at cycle `now`. In the special modes PR1:PR0 may be
  // written at any time.
  std::uint8_t read(std::uint8_t reg, std::uint64_t now);
  void write(std::uint8_t reg, std::uint8_t value, std::uint64_t now, bool special_mode);
  // Sets the flags of the events up to cycle `now`.
  void advance(std::uint64_t now) {
    if (now >= next_event_) advance_slow(now);
  }

  // The sources whose flag and enable are both set (source_bit, vectors.h).
  std::uint32_t requests() const { return requests_; }
  // The first cycle after `now` at which a read of `reg` may answer
  // otherwise without a write.
  std::uint64_t next_change(std::uint8_t reg, std::uint64_t now) const;
  // The next event of a source whose interrupt is enabled.
  std::uint64_t next_interrupt_event() const { return next_interrupt_event_; }

 private:
  static constexpr int kCompares = 5;

  void advance_slow(std::uint64_t now);
  std::uint64_t count_at(std::uint64_t now) const;
  std::uint64_t cycle_of_count(std::uint64_t count) const;
  void schedule_overflow(std::uint64_t now);
  void schedule_compare(int i, std::uint64_t now);
  void schedule_real_time(std::uint64_t now);
  void update();

  bool e_series_ = true;
  std::uint64_t origin_ = 0;  // the cycle of reset
  // The counter counts one per 2^shift_ cycles since the last prescaler
  // change, made at base_cycle_ (from origin_) with the count at base_count_.
  unsigned shift_ = 0;
  std::uint64_t base_cycle_ = 0;
  std::uint64_t base_count_ = 0;
  bool prescaler_locked_ = false;
  std::array<std::uint16_t, kCompares> toc_{};
  std::uint8_t tmsk1_ = 0;
  std::uint8_t tflg1_ = 0;
  std::uint8_t tmsk2_ = 0;
  std::uint8_t tflg2_ = 0;
  std::uint8_t pactl_ = 0;
  std::array<std::uint8_t, 0x28 - kTcntHigh> storage_{};  // captures, TCTL1/2, PACNT

  std::uint64_t next_overflow_ = kNever;
  std::uint64_t next_real_time_ = kNever;
  std::array<std::uint64_t, kCompares> next_compare_{};
  std::uint64_t next_event_ = kNever;
  std::uint64_t next_interrupt_event_ = kNever;
  std::uint32_t requests_ = 0;
};

}  // namespace orv::sim::hc11
