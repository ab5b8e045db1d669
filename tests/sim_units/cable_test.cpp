#include "sim/cable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::sim {
namespace {

using std::chrono::milliseconds;

class PowerEvents : public UnitPower {
 public:
  void PowerOff(SimTime) override { events += "off "; }
  void PowerOn(bool bootstrap, SimTime) override { events += bootstrap ? "bootstrap " : "on "; }
  std::string events;
};

TEST(LoaderAdapter, LinesPowerTheUnitAndSelectBootstrap) {
  struct Step {
    char line;  // 'R' or 'D'
    bool on;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* events;
  };
  const Case cases[] = {
      {"bootstrap start", {{'D', true}, {'R', true}, {'D', false}}, "bootstrap "},
      {"normal restart", {{'R', true}, {'R', false}, {'R', true}}, "on off on "},
      {"DTR alone does nothing", {{'D', true}, {'D', false}}, ""},
      {"DTR after power does not restart", {{'R', true}, {'D', true}, {'R', true}}, "on "},
      {"bootstrap then normal restart",
       {{'D', true}, {'R', true}, {'D', false}, {'R', false}, {'R', true}},
       "bootstrap off on "},
  };
  for (const Case& c : cases) {
    PowerEvents unit;
    Cable cable(CableKind::kLoaderAdapter, unit);
    SimTime now{0};
    for (Step s : c.steps) {
      now += milliseconds{1024};
      if (s.line == 'R')
        cable.SetRts(s.on, now);
      else
        cable.SetDtr(s.on, now);
    }
    EXPECT_EQ(unit.events, c.events) << c.name;
  }
}

TEST(NullModemCable, LinesDoNothingAndTheOperatorActs) {
  PowerEvents unit;
  Cable cable(CableKind::kNullModem, unit);
  cable.SetDtr(true, milliseconds{1});
  cable.SetRts(true, milliseconds{2});
  cable.SetRts(false, milliseconds{3});
  EXPECT_EQ(unit.events, "");
  cable.OperatorPowerOnHoldingSelect(milliseconds{4});
  cable.OperatorPowerOff(milliseconds{5});
  cable.OperatorPowerOn(milliseconds{6});
  EXPECT_EQ(unit.events, "bootstrap off on ");
}

TEST(Wire, BytesTakeTenBitTimesAndQueueBehindEachOther) {
  for (std::uint32_t baud : {1200u, 9600u}) {
    Wire wire(Direction::kToUnit, 1);
    std::vector<WireRecord> log;
    wire.SetLog([&](const WireRecord& r) { log.push_back(r); });
    SimTime byte_time = ByteTime(baud);
    EXPECT_EQ(wire.Transmit(0x11, baud, SimTime{0}), byte_time);
    EXPECT_EQ(wire.Transmit(0x22, baud, SimTime{0}), 2 * byte_time);
    EXPECT_FALSE(wire.Receive(byte_time - SimTime{1}));
    auto first = wire.Receive(byte_time);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->byte, 0x11);
    EXPECT_EQ(first->baud, baud);
    EXPECT_FALSE(wire.Receive(byte_time));
    EXPECT_EQ(wire.Receive(2 * byte_time)->byte, 0x22);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].time, 2 * byte_time);
    EXPECT_EQ(log[1].direction, Direction::kToUnit);
  }
  EXPECT_EQ(ByteTime(9600), std::chrono::nanoseconds{1041666});
}

TEST(Wire, FaultsDamageDropOrFlagBytesAndTheLogShowsThem) {
  Wire wire(Direction::kToHost, 7);
  std::vector<WireRecord> log;
  wire.SetLog([&](const WireRecord& r) { log.push_back(r); });
  LineFaults faults;
  faults.noise_at = {1};
  faults.drop_at = {2};
  wire.SetFaults(faults);
  for (std::uint8_t b : {0x10, 0x20, 0x30, 0x40}) wire.Transmit(b, 9600, SimTime{0});
  std::vector<std::pair<std::uint8_t, bool>> got;
  while (auto b = wire.Receive(milliseconds{10})) got.push_back({b->byte, b->framing_error});
  EXPECT_EQ(got, (std::vector<std::pair<std::uint8_t, bool>>{
                     {0x10, false}, {0x00, true}, {0x40, false}}));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[2].dropped);
  EXPECT_TRUE(log[1].framing_error);

  faults = {};
  faults.bit_error_rate = 1.0;
  wire.SetFaults(faults);
  wire.Transmit(0x0F, 9600, milliseconds{20});
  EXPECT_EQ(wire.Receive(milliseconds{30})->byte, 0xF0);

  // A moderate rate damages some bytes and leaves others, reproducibly for a seed.
  faults.bit_error_rate = 0.02;
  int damaged = 0;
  wire.SetFaults(faults);
  for (int i = 0; i < 1000; ++i) wire.Transmit(0x55, 9600, milliseconds{40});
  while (auto b = wire.Receive(std::chrono::seconds{5})) damaged += b->byte != 0x55;
  EXPECT_GT(damaged, 50);
  EXPECT_LT(damaged, 300);
}

}  // namespace
}  // namespace orv::sim
