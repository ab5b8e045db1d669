#include "sim/hc11/timer.h"

#include <algorithm>

#include "sim/hc11/vectors.h"

namespace orv::sim::hc11 {
namespace {

// TMSK2 PR1:PR0 divide the E clock by 1, 4, 8 or 16 for the counter.
constexpr unsigned kPrescaleShift[] = {0, 2, 3, 4};
// RTIF rises every 2^13 E cycles (4.096 ms at 2 MHz) times 1, 2, 4 or 8 as
// PACTL RTR1:RTR0 select, from a divider that only reset restarts.
constexpr std::uint64_t kRealTimePeriod = 8192;
// PR1:PR0 take only the first write, and only within 64 E cycles of reset,
// unless the chip is in a special mode.
constexpr std::uint64_t kPrescalerWindow = 64;

// The TFLG1/TMSK1 bits from bit 7 down, and the TFLG2/TMSK2 bits 7 to 4.
constexpr std::uint16_t kFlag1Vectors[] = {vector::oc1, vector::oc2, vector::oc3, vector::oc4,
                                           vector::oc5, vector::ic1, vector::ic2, vector::ic3};
constexpr std::uint16_t kFlag2Vectors[] = {vector::timer_overflow, vector::real_time,
                                           vector::pulse_overflow, vector::pulse_edge};

}  // namespace

void Timer::reset(std::uint64_t now, bool e_series) {
  e_series_ = e_series;
  origin_ = now;
  // The counter starts from $0000 as reset ends; the output compares reset
  // to $FFFF.
  shift_ = 0;
  base_cycle_ = 0;
  base_count_ = 0;
  prescaler_locked_ = false;
  toc_.fill(0xFFFF);
  tmsk1_ = tflg1_ = tmsk2_ = tflg2_ = pactl_ = 0;
  storage_.fill(0);
  schedule_overflow(now);
  schedule_real_time(now);
  for (int i = 0; i < kCompares; ++i) schedule_compare(i, now);
  update();
}

std::uint64_t Timer::count_at(std::uint64_t now) const {
  return base_count_ + ((now - origin_) >> shift_) - (base_cycle_ >> shift_);
}

// The cycle at which the counter reaches `count`, a count still ahead.
std::uint64_t Timer::cycle_of_count(std::uint64_t count) const {
  return origin_ + ((count - base_count_ + (base_cycle_ >> shift_)) << shift_);
}

void Timer::schedule_overflow(std::uint64_t now) {
  // TOF rises as the counter passes from $FFFF to $0000.
  next_overflow_ = cycle_of_count((count_at(now) | 0xFFFF) + 1);
}

void Timer::schedule_compare(int i, std::uint64_t now) {
  if (i == 4 && e_series_ && (pactl_ & pactl::I4O5)) {
    next_compare_[4] = kNever;
    return;
  }
  // OCxF rises in the first cycle of the count that matches TOCx. A write
  // to TOCx holds the compare off for that cycle, so a match needs the
  // counter to arrive at the value after the write.
  const std::uint64_t count = count_at(now);
  std::uint64_t match = (count & ~std::uint64_t{0xFFFF}) | toc_[static_cast<std::size_t>(i)];
  if (match <= count) match += 0x10000;
  next_compare_[static_cast<std::size_t>(i)] = cycle_of_count(match);
}

void Timer::schedule_real_time(std::uint64_t now) {
  const std::uint64_t period = kRealTimePeriod << (pactl_ & pactl::RTR);
  next_real_time_ = origin_ + ((now - origin_) / period + 1) * period;
}

void Timer::advance_slow(std::uint64_t now) {
  if (next_overflow_ <= now) {
    tflg2_ |= tflg2::TOF;
    schedule_overflow(now);
  }
  if (next_real_time_ <= now) {
    tflg2_ |= tflg2::RTIF;
    schedule_real_time(now);
  }
  for (int i = 0; i < kCompares; ++i) {
    if (next_compare_[static_cast<std::size_t>(i)] <= now) {
      tflg1_ |= static_cast<std::uint8_t>(0x80 >> i);
      schedule_compare(i, now);
    }
  }
  update();
}

void Timer::update() {
  next_event_ = std::min({next_overflow_, next_real_time_,
                          *std::min_element(next_compare_.begin(), next_compare_.end())});
  requests_ = 0;
  const std::uint8_t r1 = tflg1_ & tmsk1_;
  for (int bit = 0; bit < 8; ++bit)
    if (r1 & (0x80 >> bit)) requests_ |= source_bit(kFlag1Vectors[bit]);
  const std::uint8_t r2 = tflg2_ & tmsk2_;
  for (int bit = 0; bit < 4; ++bit)
    if (r2 & (0x80 >> bit)) requests_ |= source_bit(kFlag2Vectors[bit]);

  next_interrupt_event_ = kNever;
  if (tmsk2_ & tmsk2::TOI) next_interrupt_event_ = std::min(next_interrupt_event_, next_overflow_);
  if (tmsk2_ & tmsk2::RTII)
    next_interrupt_event_ = std::min(next_interrupt_event_, next_real_time_);
  for (int i = 0; i < kCompares; ++i) {
    if (tmsk1_ & (0x80 >> i))
      next_interrupt_event_ =
          std::min(next_interrupt_event_, next_compare_[static_cast<std::size_t>(i)]);
  }
}

std::uint64_t Timer::next_change(std::uint8_t reg, std::uint64_t now) const {
  switch (reg) {
    case kTcntHigh:
    case kTcntLow:
      return now;  // it counts
    case kTflg1:
      return *std::min_element(next_compare_.begin(), next_compare_.end());
    case kTflg2:
      return std::min(next_overflow_, next_real_time_);
    default:
      return kNever;
  }
}

std::uint8_t Timer::read(std::uint8_t reg, std::uint64_t now) {
  advance(now);
  if (reg >= kToc1 && reg < kToc1 + 2 * kCompares) {
    const std::uint16_t toc = toc_[static_cast<std::size_t>((reg - kToc1) / 2)];
    return static_cast<std::uint8_t>((reg & 1) == 0 ? toc >> 8 : toc);
  }
  switch (reg) {
    case kTcntHigh:
      return static_cast<std::uint8_t>(count_at(now) >> 8);
    case kTcntLow:
      return static_cast<std::uint8_t>(count_at(now));
    case kTmsk1:
      return tmsk1_;
    case kTflg1:
      return tflg1_;
    case kTmsk2:
      return tmsk2_;
    case kTflg2:
      return tflg2_;
    case kPactl:
      return pactl_;
    default:
      return storage_[reg - kTcntHigh];
  }
}

void Timer::write(std::uint8_t reg, std::uint8_t value, std::uint64_t now, bool special_mode) {
  advance(now);
  if (reg >= kToc1 && reg < kToc1 + 2 * kCompares) {
    const int i = (reg - kToc1) / 2;
    std::uint16_t& toc = toc_[static_cast<std::size_t>(i)];
    toc = (reg & 1) == 0 ? static_cast<std::uint16_t>((toc & 0x00FF) | value << 8)
                         : static_cast<std::uint16_t>((toc & 0xFF00) | value);
    schedule_compare(i, now);
    update();
    return;
  }
  switch (reg) {
    case kTcntHigh:
    case kTcntLow:
    case 0x10:  // the input capture registers only latch the counter
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
      return;
    case kTmsk1:
      tmsk1_ = value;
      break;
    case kTflg1:
      // A timer flag clears where 1 is written; a 0 leaves it.
      tflg1_ &= static_cast<std::uint8_t>(~value);
      break;
    case kTmsk2: {
      // Bits 3 and 2 are not implemented.
      std::uint8_t pr = tmsk2_ & tmsk2::PR;
      if (special_mode || (!prescaler_locked_ && now - origin_ < kPrescalerWindow)) {
        pr = value & tmsk2::PR;
        if (kPrescaleShift[pr] != shift_) {
          base_count_ = count_at(now);
          base_cycle_ = now - origin_;
          shift_ = kPrescaleShift[pr];
          schedule_overflow(now);
          for (int i = 0; i < kCompares; ++i) schedule_compare(i, now);
        }
      }
      prescaler_locked_ = true;
      tmsk2_ = static_cast<std::uint8_t>((value & 0xF0) | pr);
      break;
    }
    case kTflg2:
      tflg2_ &= static_cast<std::uint8_t>(~(value & 0xF0));
      break;
    case kPactl:
      pactl_ = value;
      schedule_real_time(now);
      schedule_compare(4, now);
      break;
    default:
      storage_[reg - kTcntHigh] = value;
      return;
  }
  update();
}

}  // namespace orv::sim::hc11
