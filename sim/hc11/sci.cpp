#include "sim/hc11/sci.h"

namespace orv::sim::hc11 {

void Sci::reset() {
  baud_reg_ = 0;
  baud_hz_ = rate_of(0);
  sccr1_ = 0;
  sccr2_ = 0;
  scsr_ = scsr::TDRE | scsr::TC;
  rdr_ = tdr_ = 0;
  clear_armed_ = 0;
  tdr_full_ = false;
  shifting_ = false;
  rx_.clear();
  rx_next_ = SimTime::max();
}

double Sci::rate_of(std::uint8_t baud_reg) {
  static constexpr int kPrescale[] = {1, 3, 4, 13};
  int prescale = kPrescale[(baud_reg >> 4) & 3];
  int rate = 1 << (baud_reg & 7);
  return kEClockHz / (16.0 * prescale * rate);
}

std::uint8_t Sci::read(std::uint8_t reg) {
  switch (reg) {
    case kBaud:
      return baud_reg_;
    case kSccr1:
      return sccr1_;
    case kSccr2:
      return sccr2_;
    case kScsr:
      clear_armed_ = scsr_ & (scsr::RDRF | scsr::IDLE | scsr::OR | scsr::NF | scsr::FE);
      return scsr_;
    case kScdr:
      // Reading SCSR and then SCDR clears the receive flags SCSR showed.
      scsr_ = static_cast<std::uint8_t>(scsr_ & ~clear_armed_);
      clear_armed_ = 0;
      return rdr_;
    default:
      return 0;
  }
}

void Sci::write(std::uint8_t reg, std::uint8_t value, SimTime now) {
  advance(now);
  switch (reg) {
    case kBaud:
      baud_reg_ = value;
      baud_hz_ = rate_of(value);
      rx_next_ = SimTime{0};  // the receiver samples at the new rate from now on
      break;
    case kSccr1:
      sccr1_ = value;
      break;
    case kSccr2: {
      bool enabling = (value & sccr2::TE) && !(sccr2_ & sccr2::TE);
      sccr2_ = value;
      if (enabling && !shifting_) {
        // Turning the transmitter on sends an idle character (the preamble).
        shifting_ = true;
        shift_end_ = LineFrame{0, now, baud()}.end();
        scsr_ &= static_cast<std::uint8_t>(~scsr::TC);
      }
      break;
    }
    case kScdr:
      tdr_ = value;
      tdr_full_ = true;
      scsr_ &= static_cast<std::uint8_t>(~(scsr::TDRE | scsr::TC));
      if (!shifting_ && (sccr2_ & sccr2::TE)) start_frame(now);
      break;
    default:
      break;
  }
}

void Sci::start_frame(SimTime at) {
  LineFrame frame{tdr_, at, baud()};
  tdr_full_ = false;
  scsr_ |= scsr::TDRE;
  scsr_ &= static_cast<std::uint8_t>(~scsr::TC);
  shifting_ = true;
  shift_end_ = frame.end();
  if (tx_line_ != nullptr) tx_line_->receive(frame);
}

void Sci::advance_slow(SimTime now) {
  while (shifting_ && shift_end_ <= now) {
    shifting_ = false;
    if ((sccr2_ & sccr2::TE) && tdr_full_) {
      start_frame(shift_end_);
    } else {
      scsr_ |= scsr::TC;
    }
  }
  if (now < rx_next_) return;
  while (auto byte = rx_.poll(now, baud())) {
    if (!(sccr2_ & sccr2::RE)) continue;  // a disabled receiver lets characters pass
    if (scsr_ & scsr::RDRF) {
      // The previous character was not read yet: it stays, the new one is lost.
      scsr_ |= scsr::OR;
      continue;
    }
    rdr_ = byte->value;
    scsr_ =
        static_cast<std::uint8_t>((scsr_ & ~(scsr::NF | scsr::FE)) | scsr::RDRF |
                                  (byte->noise ? scsr::NF : 0) | (byte->framing ? scsr::FE : 0));
  }
  rx_next_ = rx_.next_event(baud());
}

}  // namespace orv::sim::hc11
