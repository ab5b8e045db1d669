#include "sim/line.h"

#include <cmath>

namespace orv::sim {
namespace {

// A receiver tolerates a few per cent between its clock and the sender's;
// beyond this the character is taken as garbled even where the samples agree.
constexpr double kBaudTolerance = 0.03;

int frame_bit(const LineFrame& f, int k) {
  if (k <= 0) return k == 0 ? 0 : 1;
  if (k >= 9) return 1;
  return (f.value >> (k - 1)) & 1;
}

// Sampling offsets are never negative: rounding by hand spares llround's cost
// on the hottest path of the emulator.
SimTime at(SimTime base, double ns) {
  return base + SimTime{static_cast<std::int64_t>(ns + 0.5)};
}

}  // namespace

void LineReceiver::push(const LineFrame& frame) {
  frames_.push_back(frame);
  if (!edge_) edge_ = next_falling_edge(search_from_);
}

void LineReceiver::clear() {
  frames_.clear();
  edge_.reset();
  stop_sample_.reset();
}

const LineFrame* LineReceiver::frame_at(SimTime t) const {
  for (const LineFrame& f : frames_) {
    if (t < f.start) return nullptr;
    if (t < f.end()) return &f;
  }
  return nullptr;
}

int LineReceiver::level_at(SimTime t) const {
  const LineFrame* f = frame_at(t);
  if (f == nullptr) return 1;  // an idle line is high
  auto k = static_cast<int>((t - f->start).count() * f->baud / 1e9);
  return frame_bit(*f, k);
}

std::optional<SimTime> LineReceiver::next_falling_edge(SimTime from) const {
  for (const LineFrame& f : frames_) {
    if (f.end() <= from) continue;
    double bit_ns = 1e9 / f.baud;
    for (int k = 0; k < kBitsPerFrame; ++k) {
      if (frame_bit(f, k) == 0 && frame_bit(f, k - 1) == 1) {
        SimTime t = at(f.start, k * bit_ns);
        if (t >= from) return t;
      }
    }
  }
  return std::nullopt;
}

SimTime LineReceiver::next_event(double baud) const {
  if (!edge_) return SimTime::max();
  if (stop_sample_) return *stop_sample_;
  const double rt_ns = 1e9 / baud / 16.0;
  // Before the start bit is checked nothing is known; after it, the stop bit.
  return at(*edge_, 6 * rt_ns);
}

std::optional<LineByte> LineReceiver::poll(SimTime now, double baud) {
  const double rt_ns = 1e9 / baud / 16.0;  // the receiver's sampling clock
  while (edge_) {
    SimTime edge = *edge_;
    auto sample = [&](int bit, int rt) { return level_at(at(edge, (bit * 16 + rt - 1) * rt_ns)); };
    SimTime done = at(edge, (9 * 16 + 9) * rt_ns);
    SimTime start_checked = at(edge, 6 * rt_ns);
    if (now < start_checked) return std::nullopt;

    int s3 = sample(0, 3), s5 = sample(0, 5), s7 = sample(0, 7);
    if (s3 + s5 + s7 >= 2) {
      // A false start: the line went back high.
      search_from_ = start_checked + SimTime{1};
      edge_ = next_falling_edge(search_from_);
      stop_sample_.reset();
      continue;
    }
    if (now < done) {
      stop_sample_ = done;
      return std::nullopt;
    }

    LineByte out;
    out.noise = !(s3 == s5 && s5 == s7);
    for (int bit = 1; bit <= 9; ++bit) {
      int a = sample(bit, 8), b = sample(bit, 9), c = sample(bit, 10);
      int v = a + b + c >= 2 ? 1 : 0;
      if (!(a == b && b == c)) out.noise = true;
      if (bit <= 8) {
        out.value = static_cast<std::uint8_t>(out.value | (v << (bit - 1)));
      } else {
        out.framing = v == 0;
      }
    }
    const LineFrame* sender = frame_at(edge);
    if (sender != nullptr && std::abs(sender->baud - baud) > kBaudTolerance * baud && !out.noise &&
        !out.framing) {
      out.noise = true;
    }
    out.time = done;

    search_from_ = done;
    while (!frames_.empty() && frames_.front().end() <= search_from_) frames_.pop_front();
    edge_ = next_falling_edge(search_from_);
    stop_sample_.reset();
    return out;
  }
  return std::nullopt;
}

}  // namespace orv::sim
