#include "sim/sim_unit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// A host at the other end of the cable, keeping simulated time.
class Host {
 public:
  explicit Host(std::string_view name) {
    auto options = ParseUnitName(name);
    EXPECT_TRUE(options) << (options ? "" : options.error().message);
    auto unit = SimUnit::Create(*options);
    EXPECT_TRUE(unit) << (unit ? "" : unit.error().message);
    unit_ = std::move(unit).value();
  }
  void Rts(bool on) { unit_->SetRts(on, now_); }
  void Dtr(bool on) { unit_->SetDtr(on, now_); }
  void Sleep(SimTime t) { now_ += t; }
  // Sends the bytes and collects what arrives within `wait` after them.
  Bytes Exchange(const Bytes& bytes, SimTime wait = milliseconds{100}, std::uint32_t baud = 9600) {
    unit_->HostWrite(bytes, baud, now_);
    now_ = unit_->cable().to_unit().free_at() + wait;
    return Received();
  }
  // What has reached the host by now.
  Bytes Received() {
    Bytes got;
    while (auto b = unit_->HostReceive(now_)) got.push_back(b->byte);
    return got;
  }
  SimTime now() const { return now_; }
  Bytes Identify() { return Exchange(ResidentFirmware::Frame(0, {0x05})); }
  SimUnit& unit() { return *unit_; }

 private:
  std::unique_ptr<SimUnit> unit_;
  SimTime now_{0};
};

int Version(const Bytes& identify) {
  return identify[6] << 8 | identify[7];
}

TEST(SimUnit, AdapterPowersTheUnitAndItAnswersOnceStarted) {
  Host host("sim:delegate");
  EXPECT_EQ(host.Identify(), Bytes{});  // RTS off: no power
  host.Rts(true);
  host.Sleep(milliseconds{100});
  EXPECT_EQ(host.Identify(), Bytes{});  // still starting
  host.Sleep(SimUnit::kStartTime);
  Bytes reply = host.Identify();
  ASSERT_EQ(reply.size(), 16u);
  EXPECT_EQ(Version(reply), 200);
  EXPECT_EQ(reply[8], 2);
  // The firmware listens at 9600 baud only.
  EXPECT_EQ(host.Exchange(ResidentFirmware::Frame(0, {0x05}), milliseconds{100}, 1200), Bytes{});
  host.Rts(false);
  EXPECT_EQ(host.Identify(), Bytes{});
}

TEST(SimUnit, BootstrapStartKeepsTheResidentFirmwareSilent) {
  Host host("sim:central");
  host.Dtr(true);
  host.Rts(true);
  host.Sleep(milliseconds{1024});
  host.Dtr(false);
  EXPECT_EQ(host.unit().mode(), UnitMode::kBootstrap);
  EXPECT_EQ(host.Identify(), Bytes{});
  // RTS off, 1024 ms, RTS on: the answering state.
  host.Rts(false);
  host.Sleep(milliseconds{1024});
  host.Rts(true);
  host.Sleep(milliseconds{2048});
  EXPECT_EQ(Version(host.Identify()), 210);
}

TEST(SimUnit, NullModemUnitRunsFromTheStartAndTheOperatorRestartsIt) {
  Host host("sim:central,cable=null-modem,serial=1234,version=1.05,identify=13,held=1.00");
  host.Sleep(SimUnit::kStartTime);
  host.Rts(false);
  Bytes reply = host.Identify();
  ASSERT_EQ(reply.size(), 13u);
  EXPECT_EQ(reply[4], 0xD2);
  EXPECT_EQ(Version(reply), 105);
  EXPECT_EQ(reply[10] << 8 | reply[11], 100);
  host.unit().cable().OperatorPowerOff(SimTime{0});
  EXPECT_EQ(host.Identify(), Bytes{});
}

TEST(SimUnit, FaultsSilenceTheUnitOrDamageItsReplies) {
  struct Case {
    const char* name;
    bool answers;
  };
  for (Case c :
       {Case{"sim:delegate,firmware=damaged", false}, Case{"sim:delegate,firmware=none", false},
        Case{"sim:delegate,mute", false}, Case{"sim:delegate,drop-to-host=1", false},
        Case{"sim:delegate,power-loss-ms=300", false}, Case{"sim:delegate", true}}) {
    Host host(c.name);
    host.Rts(true);
    host.Sleep(milliseconds{600});
    EXPECT_EQ(host.Identify().size(), c.answers ? 16u : 0u) << c.name;
  }
  Host noisy("sim:delegate,ber-to-unit=1");
  noisy.Rts(true);
  noisy.Sleep(milliseconds{600});
  EXPECT_EQ(noisy.Identify(), Bytes{});
}

TEST(SimUnit, ActionAtAHostByteSwitchesAFaultInTheMiddleOfAnExchange) {
  Host host("sim:delegate");
  host.Rts(true);
  host.Sleep(milliseconds{600});
  const Bytes identify = ResidentFirmware::Frame(0, {0x05});
  // Mute from the second request's last byte on, answering again from the
  // fourth request on: the action that mutes sets the one that ends it.
  int runs = 0;
  const std::uint64_t first = host.unit().cable().to_unit().sent();
  host.unit().AtHostByte(first + 2 * identify.size() - 1, [&](SimUnit& u, SimTime) {
    ++runs;
    u.SetMute(true);
    u.AtHostByte(first + 3 * identify.size(), [&](SimUnit& v, SimTime) {
      ++runs;
      v.SetMute(false);
    });
  });
  EXPECT_EQ(host.Identify().size(), 16u);
  EXPECT_EQ(host.Identify(), Bytes{});
  EXPECT_EQ(host.Identify(), Bytes{});
  EXPECT_EQ(host.Identify().size(), 16u);
  EXPECT_EQ(host.Identify().size(), 16u);
  EXPECT_EQ(runs, 2);
}

TEST(SimUnit, RefusingUnitAnswersAnotherStatusThanTheAcknowledgementAndKeepsItsNumber) {
  Host host("sim:delegate,serial=77,refuse-serial");
  host.Rts(true);
  host.Sleep(milliseconds{600});
  EXPECT_EQ(host.Exchange(ResidentFirmware::Frame(0, {0x00, 0x00, 0x03, 0xE8})),
            ResidentFirmware::Frame(0, {0x03}));
  EXPECT_EQ(host.unit().settings().serial_number, 77u);
  host.unit().SetRefuseSerialNumber(false);
  EXPECT_EQ(host.Exchange(ResidentFirmware::Frame(0, {0x00, 0x00, 0x03, 0xE8})),
            ResidentFirmware::Frame(0, {0x02}));
  EXPECT_EQ(host.unit().settings().serial_number, 1000u);
}

TEST(SimUnit, ForeignFirmwareRunsItsVersionAndDiffersFromAFileOfItInEveryBlock) {
  Host host("sim:delegate,version=2.10,firmware=foreign");
  host.Rts(true);
  host.Sleep(milliseconds{600});
  EXPECT_EQ(Version(host.Identify()), 210);
  const auto& eeprom = host.unit().eeprom().contents();
  const Bytes file = BuildFirmwareImage(210, kDelegateLoadSmall);
  const std::size_t at = kDelegateLoadSmall - host.unit().eeprom_base();
  for (std::size_t block = 0; block < file.size(); block += 16) {
    bool differs = false;
    for (std::size_t i = block; i < std::min(block + 16, file.size()); ++i)
      differs = differs || eeprom[at + i] != file[i];
    EXPECT_TRUE(differs) << "the block at 0x" << std::hex << kDelegateLoadSmall + block;
  }
}

TEST(SimUnit, HostSideFaultsSeeWholeWritesAddStrayBytesAndHandBytesOverInBursts) {
  Host host("sim:delegate");
  host.Rts(true);
  host.Sleep(milliseconds{600});
  std::vector<Bytes> writes;
  host.unit().SetHostWriteWatch(
      [&](SimUnit&, std::span<const std::uint8_t> bytes, std::uint32_t baud, SimTime) {
        EXPECT_EQ(baud, 9600u);
        writes.emplace_back(bytes.begin(), bytes.end());
      });
  const Bytes identify = ResidentFirmware::Frame(0, {0x05});
  EXPECT_EQ(host.Exchange(identify).size(), 16u);
  EXPECT_EQ(writes, std::vector<Bytes>{identify});

  // A stray byte comes when the line towards the host is free at its moment.
  host.unit().StrayByteAt(host.now() + milliseconds{10}, 0x5A);
  host.Sleep(milliseconds{5});
  EXPECT_EQ(host.Received(), Bytes{});
  host.Sleep(milliseconds{7});
  EXPECT_EQ(host.Received(), Bytes{0x5A});

  // In bursts of 50 ms the 16 bytes of a reply come all at once, or not yet.
  host.unit().SetHostBursts(milliseconds{50}, host.now());
  host.unit().HostWrite(identify, 9600, host.now());
  host.Sleep(milliseconds{45});  // the reply has arrived at the port, not at the host
  EXPECT_EQ(host.Received(), Bytes{});
  host.Sleep(milliseconds{5});
  EXPECT_EQ(host.Received().size(), 16u);
  host.unit().SetHostBursts(std::nullopt, host.now());
  EXPECT_EQ(host.Exchange(identify).size(), 16u);
}

TEST(SimUnit, StateFilePersistsSerialSettingsAndEeprom) {
  auto path = std::filesystem::temp_directory_path() / "orv_sim_unit_state.txt";
  std::filesystem::remove(path);
  std::string name = "sim:central,serial=77,state=" + path.string();
  {
    Host host(name);
    host.Rts(true);
    host.Sleep(milliseconds{600});
    EXPECT_EQ(host.Exchange(ResidentFirmware::Frame(0, {0x00, 0x00, 0x03, 0xE8})).size(), 7u);
    EXPECT_EQ(host.Exchange(ResidentFirmware::Frame(0, {0x54, 0x01})).size(), 7u);
    host.unit().eeprom().SetContents(0x7FD4, {0x02, 0x20});  // breaks the image sum
  }
  {
    Host host(name);  // the file wins over serial=77
    EXPECT_EQ(host.unit().settings().serial_number, 1000u);
    EXPECT_EQ(host.unit().settings().data_channel, 1);
    EXPECT_EQ(host.unit().eeprom().contents()[0x7FD5], 0x20);
  }
  // A delegate unit does not take over a central unit's state.
  EXPECT_FALSE(SimUnit::Create(*ParseUnitName("sim:delegate,state=" + path.string())));
  EXPECT_EQ(Host(name).unit().settings().serial_number, 1000u);
  std::filesystem::remove(path);
}

TEST(UnitName, ParsesOptionsAndRefusesBadOnes) {
  auto o =
      ParseUnitName("sim:central,cpu=A1,serial=1234,version=2.10,cable=null-modem,state=/tmp/x");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->kind, UnitKind::kCentral);
  EXPECT_EQ(o->cpu, Processor::kA1);
  EXPECT_EQ(o->serial_number, 1234u);
  EXPECT_EQ(o->EffectiveVersion(), 210);
  EXPECT_EQ(o->cable, CableKind::kNullModem);
  EXPECT_EQ(o->state_file, "/tmp/x");

  auto d = ParseUnitName("sim:delegate");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->cpu, Processor::kE1);
  EXPECT_EQ(d->cable, CableKind::kLoaderAdapter);
  EXPECT_EQ(d->EffectiveVersion(), 200);
  EXPECT_EQ(d->serial_number, 0u);

  auto f = ParseUnitName("sim:delegate,ber-to-host=0.01,stuck-cell=0xE200,power-loss-ms=1500,mute");
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->faults.to_host.bit_error_rate, 0.01);
  EXPECT_EQ(f->faults.stuck_cell, 0xE200);
  EXPECT_EQ(f->faults.power_loss_at, milliseconds{1500});
  EXPECT_TRUE(f->faults.mute);
  EXPECT_TRUE(f->self_check);
  EXPECT_FALSE(f->faults.weak_cell);

  auto r = ParseUnitName("sim:delegate,refuse-serial,firmware=foreign");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->faults.refuse_serial);
  EXPECT_EQ(r->image, ImageState::kForeign);

  auto w = ParseUnitName("sim:delegate,self-check=off,weak-cell=0xE9A0");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->self_check);
  ASSERT_TRUE(w->faults.weak_cell);
  EXPECT_EQ(w->faults.weak_cell->address, 0xE9A0);
  EXPECT_EQ(w->faults.weak_cell->mask, 0x01);
  auto m = ParseUnitName("sim:delegate,weak-cell=59808:0x80,self-check=on");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->self_check);
  EXPECT_EQ(m->faults.weak_cell->address, 0xE9A0);
  EXPECT_EQ(m->faults.weak_cell->mask, 0x80);

  for (const char* bad :
       {"sim:", "sim:printer", "com1", "sim:delegate,cpu=B2", "sim:delegate,serial=16777216",
        "sim:delegate,version=2.1", "sim:delegate,identify=12", "sim:delegate,ber-to-unit=2",
        "sim:delegate,colour=red", "sim:delegate,state=", "sim:delegate,self-check=maybe",
        "sim:delegate,weak-cell=", "sim:delegate,weak-cell=0x10000",
        "sim:delegate,weak-cell=0xE000:0", "sim:delegate,weak-cell=0xE000:0x100",
        "sim:delegate,refuse-serial=yes", "sim:delegate,firmware=alien"})
    EXPECT_FALSE(ParseUnitName(bad)) << bad;
}

}  // namespace
}  // namespace orv::sim
