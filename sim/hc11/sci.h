#pragma once
// The serial communications interface: BAUD, SCCR1, SCCR2, SCSR and SCDR,
// a transmitter that puts frames on the line at the rate BAUD selects and a
// receiver that samples the frames arriving on RxD.
#include <algorithm>
#include <cstdint>

#include "sim/line.h"

namespace orv::sim::hc11 {

// Register offsets in the block at $1000.
inline constexpr std::uint8_t kBaud = 0x2B;
inline constexpr std::uint8_t kSccr1 = 0x2C;
inline constexpr std::uint8_t kSccr2 = 0x2D;
inline constexpr std::uint8_t kScsr = 0x2E;
inline constexpr std::uint8_t kScdr = 0x2F;

namespace scsr {
inline constexpr std::uint8_t TDRE = 0x80;
inline constexpr std::uint8_t TC = 0x40;
inline constexpr std::uint8_t RDRF = 0x20;
inline constexpr std::uint8_t IDLE = 0x10;
inline constexpr std::uint8_t OR = 0x08;
inline constexpr std::uint8_t NF = 0x04;
inline constexpr std::uint8_t FE = 0x02;
}  // namespace scsr

namespace sccr2 {
inline constexpr std::uint8_t TIE = 0x80;
inline constexpr std::uint8_t TCIE = 0x40;
inline constexpr std::uint8_t RIE = 0x20;
inline constexpr std::uint8_t ILIE = 0x10;
inline constexpr std::uint8_t TE = 0x08;
inline constexpr std::uint8_t RE = 0x04;
}  // namespace sccr2

inline constexpr double kEClockHz = 2'000'000.0;

class Sci {
 public:
  void reset();
  // Register access; `now` is the time of the access.
  std::uint8_t read(std::uint8_t reg);
  void write(std::uint8_t reg, std::uint8_t value, SimTime now);
  // Runs the transmitter and the receiver up to `now`.
  void advance(SimTime now) {
    if ((shifting_ && shift_end_ <= now) || now >= rx_next_) advance_slow(now);
  }

  void connect(LineEndpoint* far_end) { tx_line_ = far_end; }
  void receive(const LineFrame& frame) {
    rx_.push(frame);
    rx_next_ = SimTime{0};
  }

  // E clock / (16 x prescaler x rate divider), from the BAUD register.
  double baud() const { return baud_hz_; }
  std::uint8_t status() const { return scsr_; }
  bool interrupt_pending() const {
    return ((sccr2_ & sccr2::TIE) && (scsr_ & scsr::TDRE)) ||
           ((sccr2_ & sccr2::TCIE) && (scsr_ & scsr::TC)) ||
           ((sccr2_ & sccr2::RIE) && (scsr_ & (scsr::RDRF | scsr::OR)));
  }
  bool interrupts_enabled() const {
    return (sccr2_ & (sccr2::TIE | sccr2::TCIE | sccr2::RIE | sccr2::ILIE)) != 0;
  }
  // When the registers may next change by themselves (a character leaves
  // the shifter or the receiver has one to decide); writes aside.
  SimTime next_event() const { return std::min(shifting_ ? shift_end_ : SimTime::max(), rx_next_); }

 private:
  void advance_slow(SimTime now);
  static double rate_of(std::uint8_t baud_reg);
  void start_frame(SimTime at);

  std::uint8_t baud_reg_ = 0;
  double baud_hz_ = rate_of(0);  // kept with the register: the receiver asks on every step
  std::uint8_t sccr1_ = 0;
  std::uint8_t sccr2_ = 0;
  std::uint8_t scsr_ = scsr::TDRE | scsr::TC;
  std::uint8_t rdr_ = 0;
  std::uint8_t tdr_ = 0;
  std::uint8_t clear_armed_ = 0;  // receive flags seen by an SCSR read, cleared by reading SCDR
  bool tdr_full_ = false;
  bool shifting_ = false;  // a character (or the idle preamble) is leaving the shifter
  SimTime shift_end_{0};
  SimTime rx_next_ = SimTime::max();  // when the receiver next has something to decide
  LineReceiver rx_;
  LineEndpoint* tx_line_ = nullptr;
};

}  // namespace orv::sim::hc11
