#pragma once
// Steps the load runs share; internal to the sequences.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "sequences/load_context.h"
#include "serial/sercom.h"

namespace orv::load_steps {

using std::chrono::milliseconds;

// Which of the two runs is ending: they differ in message 466 and in the
// order of the last steps.
enum class RunKind { Bootstrap, Direct };

void RunStart(LoadContext& context, RunKind kind);
LoadOutcome RunEnd(LoadContext& context, RunKind kind);

// Every line request of a run waits for the worker without a time limit and
// keeps the window alive meanwhile.
inline void SetDtr(LoadContext& c, bool on) {
  c.worker.SetDtr(on, serial::kNoTimeout, true);
}
inline void SetRts(LoadContext& c, bool on) {
  c.worker.SetRts(on, serial::kNoTimeout, true);
}
inline bool Send(LoadContext& c, std::span<const std::uint8_t> bytes) {
  return c.worker.SendBytes(bytes.data(), static_cast<std::uint16_t>(bytes.size()),
                            serial::kNoTimeout, true);
}
inline bool Send(LoadContext& c, std::initializer_list<std::uint8_t> bytes) {
  return Send(c, std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}
inline void PurgeReceive(LoadContext& c) {
  c.worker.PurgeBuffers(false, true, serial::kNoTimeout, true);
}
inline void PurgeBoth(LoadContext& c) {
  c.worker.PurgeBuffers(true, true, serial::kNoTimeout, true);
}

// Sleeps 20 ms and tests, up to polls times; with pumpOnFailure the window
// handles its events after every failed test.
bool Poll(LoadContext& c, int polls, const serial::ReplyTest& test, bool pumpOnFailure = false);

// The unit's Identify reply, decoded into a cleared 16-byte data area.
struct IdentifyReply {
  bool valid = false;
  std::uint32_t address = 0;  // the serial number
  std::array<std::uint8_t, serial::kReplyDataArea> data{};

  std::uint16_t Word(std::size_t high) const {
    return static_cast<std::uint16_t>(data[high] << 8 | data[high + 1]);
  }
};
// Tests the count against 11, 13 or 16 and decodes.
IdentifyReply DecodeIdentifyReply(const serial::ReplyBuffer& reply);

}  // namespace orv::load_steps
