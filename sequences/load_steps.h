#pragma once
// Steps the load runs share; internal to the sequences.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>

#include "sequences/load_context.h"
#include "serial/sercom.h"

namespace orv::load_steps {

using std::chrono::milliseconds;

// Which run this is: they differ in whether RunStart clears AbortRequested,
// in the message without an adapter after a failure (466 for a load) and in
// the order of RunEnd's last steps. A read (or compare) of the unit goes the
// bootstrap load's way.
enum class RunKind { Bootstrap, Direct, Read };

// The status-line text a run ends with, from how it ended; without one the
// load's (OutcomeText).
using EndText = std::function<std::string(const LoadOutcome&)>;

void RunStart(LoadContext& context, RunKind kind);
LoadOutcome RunEnd(LoadContext& context, RunKind kind, const EndText& endText = {});

// Why the bootstrap load would end before it touches the unit; NoFailure
// when it would not.
LoadState BootstrapLoadRefusal(LoadContext& context);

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
// Waits for the boot-loader's raw reply: sleeps 20 ms and tests, up to
// polls times, without pumping.
bool Poll(LoadContext& c, int polls, const serial::ReplyTest& test);

// The programming loops' progress: every acknowledged block goes to the
// host, and after every ninth the status line shows the share of the
// firmware done (texts fetched into textCapacity).
class BlockProgress {
 public:
  BlockProgress(LoadContext& c, std::uint32_t bytesTotal, unsigned blocksTotal,
                std::uint32_t memorySize, std::size_t textCapacity);
  // bytesDone of the image are acknowledged, remaining of memorySize still to go.
  void BlockDone(std::uint32_t bytesDone, std::uint32_t remaining);
  unsigned blocksTotal() const { return progress_.blocksTotal; }

 private:
  LoadContext& c_;
  LoadProgress progress_;
  std::uint32_t memorySize_;
  std::size_t textCapacity_;
  unsigned sinceStatus_ = 0;
};

}  // namespace orv::load_steps
