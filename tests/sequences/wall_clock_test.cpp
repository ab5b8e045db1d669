// Kept on the wall clock on purpose: one bootstrap load with each
// boot-loader and one direct load, through the real worker on a simulated
// unit in real time, each beside the same load on the virtual clock. The two
// must put the same bytes on the wire in the same order, with the long gaps
// (the sequence's sleeps and reply waits) as long: the virtual clock changes
// how fast time passes, never what the program does in it.
#include <chrono>
#include <string>
#include <vector>

#include "load_fixture.h"

namespace orv::testing {
namespace {

using namespace std::chrono_literals;

struct WallCase {
  const char* name;
  const char* unit;
  std::uint16_t loaderSize;  // 0: the direct load
  bool adapter;
};

struct Trace {
  LoadOutcome outcome;
  std::vector<sim::WireRecord> wire;
  std::vector<std::uint8_t> memory;
};

Trace RunOn(const WallCase& p, bool wallClock, const std::string& name) {
  LoadRig rig;
  rig.wallClock = wallClock;
  rig.Prepare(name + (wallClock ? "-wall" : "-virtual"));
  rig.AttachUnit(p.unit);
  rig.UseFirmware(sim::UnitKind::kDelegate, 210, sim::kDelegateLoadSmall);
  Trace trace;
  if (!rig.unit || !rig.image) return trace;
  LoadContext c = rig.Context(p.loaderSize == 0 ? 512 : p.loaderSize, true, p.adapter);
  trace.outcome = p.loaderSize == 0 ? RunDirectLoad(c) : RunBootstrapLoad(c);
  rig.unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    trace.memory = p.loaderSize == 0 ? u.settings().delegate_image : std::vector<std::uint8_t>{};
  });
  if (p.loaderSize != 0) trace.memory = rig.UnitMemory();
  rig.WireMark();  // everything sent by now is logged
  trace.wire = rig.wire;
  rig.Release();
  return trace;
}

std::vector<sim::WireRecord> Direction(const std::vector<sim::WireRecord>& wire, sim::Direction d) {
  std::vector<sim::WireRecord> out;
  for (const auto& r : wire)
    if (r.direction == d && !r.dropped) out.push_back(r);
  return out;
}

class WallClock : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallClock, TheLoadPutsTheSameBytesOnTheWireAsOnTheVirtualClock) {
  const auto& p = GetParam();
  const Trace simulated = RunOn(p, false, p.name);
  const Trace real = RunOn(p, true, p.name);
  ASSERT_TRUE(simulated.outcome.done()) << int(simulated.outcome.state);
  ASSERT_TRUE(real.outcome.done()) << int(real.outcome.state);
  EXPECT_EQ(real.memory, simulated.memory);

  for (auto d : {sim::Direction::kToUnit, sim::Direction::kToHost}) {
    const auto a = Direction(simulated.wire, d), b = Direction(real.wire, d);
    ASSERT_EQ(a.size(), b.size()) << (d == sim::Direction::kToUnit ? "to the unit" : "to the host");
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i].byte, b[i].byte) << "byte " << i;
      ASSERT_EQ(a[i].baud, b[i].baud) << "byte " << i;
    }
    // Every long gap of the virtual run is there in real time: never
    // shorter, and longer only by what a busy machine adds.
    for (std::size_t i = 1; i < a.size(); ++i) {
      const auto gap = a[i].time - a[i - 1].time;
      if (gap < 100ms) continue;
      const auto realGap = b[i].time - b[i - 1].time;
      EXPECT_GE(realGap, gap - 25ms) << "before byte " << i;
      EXPECT_LE(realGap, gap + 400ms) << "before byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, WallClock,
    ::testing::Values(WallCase{"SmallLoaderByHand",
                               "sim:delegate,cpu=A1,cable=null-modem,write-cycle-ms=1", 256, false},
                      WallCase{"LargeLoaderWithAdapter", "sim:delegate,cpu=E1", 512, true},
                      WallCase{"DirectLoad", "sim:central,version=1.09", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::testing
