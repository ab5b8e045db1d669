#include "scenario.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "sequences/serial_numbers.h"
#include "unit_reads.h"

namespace orv::explore {
namespace {

using sim::UnitKind;

// Image bytes from the load address to the top of memory.
std::uint32_t ImageBytes(const Scenario& s) {
  return 0x10000 - s.loadAddress;
}

std::string VersionText(int hundredths) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

// The unit's options, one line each: a choice as "key=value", or nothing to
// leave the option at its default. The unit's kind and the firmware file are
// picked before these run.
using UnitAxis = std::function<std::string(Rng&, const Scenario&)>;
const std::vector<UnitAxis>& UnitAxes() {
  static const std::vector<UnitAxis> axes = {
      [](Rng& r, const Scenario&) {
        return "cpu=" + r.Pick<std::string>({"A0", "A1", "E0", "E1"});
      },
      [](Rng& r, const Scenario&) {
        return std::string(r.Chance(0.7) ? "cable=adapter" : "cable=null-modem");
      },
      [](Rng& r, const Scenario&) {
        const std::vector<std::uint32_t> serials = {
            0, 0, 1, 1234, static_cast<std::uint32_t>(1 + r.Below(0xFFFFFD)), 0xFFFFFE, 0xFFFFFF};
        return "serial=" + std::to_string(r.Pick(serials));
      },
      // What the EEPROM holds: older, equal or newer firmware than the file,
      // a version that decides a central unit's memory model, or none.
      [](Rng& r, const Scenario& s) -> std::string {
        if (r.Chance(0.1)) return "firmware=none";
        if (r.Chance(0.05)) return "firmware=damaged";
        const int file = s.fileVersion;
        // A direct load mostly meets a central unit whose memory model fits
        // the file: 7424 bytes from 0.94 to 1.09, 7808 from 1.10 on.
        if (s.operation == Operation::DirectLoad && r.Chance(0.7)) {
          const bool small = s.loadAddress == sim::kDelegateLoadSmall;
          return "version=" + VersionText(small ? r.Pick<int>({94, 100, 109})
                                                : r.Pick<int>({110, 200, file + 10}));
        }
        const std::vector<int> versions = {file - 10, file, file + 10, 95, 109, 110, 250};
        return "version=" + VersionText(std::max(1, r.Pick(versions)));
      },
      [](Rng& r, const Scenario& s) -> std::string {
        if (s.unitKind != UnitKind::kCentral) return "";
        return "held=" + r.Pick<std::string>({"none", "1.09", "1.10", "2.00"});
      },
      [](Rng& r, const Scenario&) -> std::string {
        return r.Chance(0.8) ? "" : "identify=" + r.Pick<std::string>({"11", "13"});
      },
      [](Rng& r, const Scenario& s) -> std::string {
        return s.unitKind == UnitKind::kCentral ? "channel=" + std::to_string(r.Below(2)) : "";
      },
      [](Rng& r, const Scenario&) {
        return std::string(r.Chance(0.8) ? "write-cycle-ms=1" : "write-cycle-ms=5");
      },
      [](Rng& r, const Scenario&) { return "seed=" + std::to_string(1 + r.Below(1000000)); },
  };
  return axes;
}

// Host bytes an operation sends, roughly: where a fault may start.
std::uint64_t HostBytes(const Scenario& s) {
  switch (s.operation) {
    case Operation::BootstrapLoad:
      return 600 + ImageBytes(s) * 21 / 20;
    case Operation::DirectLoad:
      return 60 + ImageBytes(s) * 6 / 5;
    default:
      return 60;
  }
}

// Simulated seconds an operation takes, roughly: where an action may fall.
double Seconds(const Scenario& s) {
  const double bytes = ImageBytes(s);
  switch (s.operation) {
    case Operation::BootstrapLoad:
      return 10 + bytes / 900 + (s.processor < 2 ? bytes * 0.002 : 0.0);
    case Operation::DirectLoad:
      return 5 + bytes / 800;
    default:
      return 5;
  }
}

Operation PickOperation(Rng& r) {
  const double x = r.Unit();
  if (x < 0.35) return Operation::BootstrapLoad;
  if (x < 0.55) return Operation::DirectLoad;
  if (x < 0.70) return Operation::Identify;
  if (x < 0.82) return Operation::SerialAssignment;
  if (x < 0.91) return Operation::Unlock;
  return Operation::DataChannel;
}

UnitKind PickUnitKind(Rng& r, Operation op) {
  double central = 0.5;
  if (op == Operation::BootstrapLoad) central = 0.25;
  if (op == Operation::DirectLoad) central = 0.9;
  if (op == Operation::Unlock || op == Operation::DataChannel) central = 0.85;
  return r.Chance(central) ? UnitKind::kCentral : UnitKind::kDelegate;
}

void PickFile(Rng& r, Scenario& s) {
  bool central = false;
  if (s.operation == Operation::BootstrapLoad)
    central = s.unitKind == UnitKind::kCentral ? r.Chance(0.85) : r.Chance(0.1);
  s.fileKind = central ? UnitKind::kCentral : UnitKind::kDelegate;
  s.loadAddress = central         ? sim::kCentralLoad
                  : r.Chance(0.5) ? sim::kDelegateLoadSmall
                                  : sim::kDelegateLoadLarge;
  s.fileVersion = static_cast<std::uint16_t>(r.Pick<int>({100, 110, 200, 210, 300}));
}

std::optional<std::int32_t> PickCounter(Rng& r) {
  const double x = r.Unit();
  if (x < 0.4) return std::nullopt;
  if (x < 0.7) return static_cast<std::int32_t>(999 + r.Below(1000));
  if (x < 0.9) return r.Pick<std::int32_t>({0xFFFFFC, 0xFFFFFD, 0xFFFFFE, 0xFFFFFF, 0x1000000});
  return r.Pick<std::int32_t>({-1, 0, 0x7FFFFFFF});
}

int CpuIndex(const std::string& unit) {
  for (int i = 0; i < 4; ++i) {
    static const char* names[] = {"cpu=A0", "cpu=A1", "cpu=E0", "cpu=E1"};
    if (unit.find(names[i]) != std::string::npos) return i;
  }
  return 3;
}

}  // namespace

const char* Name(Operation operation) {
  switch (operation) {
    case Operation::BootstrapLoad:
      return "bootstrap load";
    case Operation::DirectLoad:
      return "direct load";
    case Operation::Identify:
      return "identify";
    case Operation::SerialAssignment:
      return "serial number";
    case Operation::Unlock:
      return "unlock";
    case Operation::DataChannel:
      return "data channel";
    case Operation::Read:
      return "read";
    case Operation::Compare:
      return "compare";
  }
  return "?";
}

const char* Name(ActionKind kind) {
  switch (kind) {
    case ActionKind::Stop:
      return "stop";
    case ActionKind::PortChange:
      return "port-change";
    case ActionKind::CloseWindow:
      return "close-window";
    case ActionKind::LoadMenu:
      return "load-menu";
    case ActionKind::ConfigureMenu:
      return "configure-menu";
  }
  return "?";
}

const char* Name(Exchange exchange) {
  switch (exchange) {
    case Exchange::Download:
      return "download";
    case Exchange::Contact:
      return "contact";
    case Exchange::UnlockBlock:
      return "unlock-block";
    case Exchange::Block:
      return "block";
    case Exchange::ReadBackPage:
      return "read-back-page";
    case Exchange::ResetParameters:
      return "reset-parameters";
    case Exchange::RestartIdentify:
      return "restart-identify";
    case Exchange::SerialWrite:
      return "serial-write";
    case Exchange::DirectIdentify:
      return "direct-identify";
    case Exchange::DirectStart:
      return "direct-start";
    case Exchange::DirectBlock:
      return "direct-block";
    case Exchange::DirectVerify:
      return "direct-verify";
    case Exchange::ConfigIdentify:
      return "identify";
    case Exchange::ConfigRequest:
      return "config-request";
    case Exchange::ReadPage:
      return "read-page";
  }
  return "?";
}

namespace {

using Set = std::function<void(sim::SimUnit&, sim::SimTime, FaultState&, double, std::uint32_t,
                               bool, const Spot*, std::size_t)>;

// A rate of one direction of the line, on while the fault is.
Set LineRate(double sim::LineFaults::*field, bool toUnit) {
  return [field, toUnit](sim::SimUnit&, sim::SimTime, FaultState& f, double rate, std::uint32_t,
                         bool on, const Spot*,
                         std::size_t) { (toUnit ? f.toUnit : f.toHost).*field = on ? rate : 0.0; };
}

std::uint8_t OneBit(std::uint32_t param) {
  return static_cast<std::uint8_t>(1u << (param % 8));
}

}  // namespace

// One line per fault. The first kFirstFaultKinds are those of the first
// explorer, in their order.
const std::vector<FaultKind>& FaultKinds() {
  static const std::vector<FaultKind> kinds = {
      {"ber-to-unit", 1e-5, 1e-2, false, false, LineRate(&sim::LineFaults::bit_error_rate, true)},
      {"ber-to-host", 1e-5, 1e-2, false, false, LineRate(&sim::LineFaults::bit_error_rate, false)},
      {"drop-to-unit", 1e-3, 0.2, false, false, LineRate(&sim::LineFaults::drop_rate, true)},
      {"drop-to-host", 1e-3, 0.2, false, false, LineRate(&sim::LineFaults::drop_rate, false)},
      {"noise-to-unit", 1e-3, 0.2, false, false, LineRate(&sim::LineFaults::noise_rate, true)},
      {"noise-to-host", 1e-3, 0.2, false, false, LineRate(&sim::LineFaults::noise_rate, false)},
      {"silence", 0, 0, false, false,
       [](sim::SimUnit& u, sim::SimTime, FaultState&, double, std::uint32_t, bool on, const Spot*,
          std::size_t) { u.SetMute(on); }},
      // param picks a cell of the unit's EEPROM, whatever its size.
      {"stuck-cell", 0, 0, false, false,
       [](sim::SimUnit& u, sim::SimTime, FaultState&, double, std::uint32_t param, bool on,
          const Spot*, std::size_t) {
         const std::uint32_t size = 0x10000 - u.eeprom_base();
         u.eeprom().SetStuckCell(on ? std::optional<std::uint32_t>(param % size) : std::nullopt);
       }},
      // The power comes back only as the cable or the operator brings it.
      {"power-loss", 0, 0, false, false,
       [](sim::SimUnit& u, sim::SimTime now, FaultState&, double, std::uint32_t, bool on,
          const Spot*, std::size_t) {
         if (on) u.LosePowerAt(now);
       }},
      // One byte of the reply arrives with a bit inverted, its framing intact.
      {"flip-reply", 0, 0, true, true,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double, std::uint32_t param, bool,
          const Spot* spot, std::size_t position) {
         f.toHost.flip_at[spot->replyFirst + position] ^= OneBit(param);
       }},
      {"drop-reply", 0, 0, true, true,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double, std::uint32_t, bool, const Spot* spot,
          std::size_t position) { f.toHost.drop_at.insert(spot->replyFirst + position); }},
      // The reply's last one to four bytes never arrive.
      {"cut-reply", 0, 0, true, true,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double, std::uint32_t param, bool,
          const Spot* spot, std::size_t) {
         if (spot->replyLength == 0) return;
         const std::size_t cut = 1 + param % std::min<std::size_t>(4, spot->replyLength);
         for (std::size_t i = spot->replyLength - cut; i < spot->replyLength; ++i)
           f.toHost.drop_at.insert(spot->replyFirst + i);
       }},
      // The unit answers with another byte than its acknowledgement.
      {"wrong-ack", 0, 0, true, true,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double, std::uint32_t param, bool,
          const Spot* spot, std::size_t) {
         if (!spot->ackAt) return;
         f.toHost.flip_at[spot->replyFirst + *spot->ackAt] ^=
             static_cast<std::uint8_t>(1 + param % 255);
       }},
      {"flip-request", 0, 0, true, false,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double, std::uint32_t param, bool,
          const Spot* spot, std::size_t position) {
         f.toUnit.flip_at[spot->requestFirst + position] ^= OneBit(param);
       }},
      {"drop-request", 0, 0, true, false,
       [](sim::SimUnit&, sim::SimTime, FaultState& f, double, std::uint32_t, bool, const Spot* spot,
          std::size_t position) { f.toUnit.drop_at.insert(spot->requestFirst + position); }},
      // A byte on the line towards the host, up to a tenth of a second after
      // the request began: in the request, the wait for the reply, or after it.
      {"stray-byte", 0, 0, true, false,
       [](sim::SimUnit& u, sim::SimTime now, FaultState&, double, std::uint32_t param, bool,
          const Spot*, std::size_t) {
         u.StrayByteAt(now + std::chrono::milliseconds{param % 100},
                       static_cast<std::uint8_t>(param >> 8));
       }},
      // The host's driver hands bytes over every 20 to 100 ms, in bursts.
      {"bursts", 0, 0, false, false,
       [](sim::SimUnit& u, sim::SimTime now, FaultState&, double, std::uint32_t param, bool on,
          const Spot*, std::size_t) {
         u.SetHostBursts(
             on ? std::optional<sim::SimTime>(std::chrono::milliseconds{20 + param % 81})
                : std::nullopt,
             now);
       }},
  };
  return kinds;
}

namespace {

// The requests an operation makes, each with a weight; the programming
// loops' blocks and pages carry most of a load's bytes.
std::vector<std::pair<Exchange, int>> ExchangesOf(const Scenario& s) {
  switch (s.operation) {
    case Operation::BootstrapLoad: {
      std::vector<std::pair<Exchange, int>> e = {
          {Exchange::Download, 2}, {Exchange::Contact, 2},         {Exchange::UnlockBlock, 1},
          {Exchange::Block, 4},    {Exchange::RestartIdentify, 2}, {Exchange::SerialWrite, 2}};
      if (s.verifyAfterLoad) e.push_back({Exchange::ReadBackPage, 3});
      if (s.resetParameters) e.push_back({Exchange::ResetParameters, 1});
      // The backup's download, contact and Identify come first and count
      // with the load's.
      if (s.backupBeforeLoad) e.push_back({Exchange::ReadPage, 3});
      return e;
    }
    case Operation::Read:
    case Operation::Compare:
      return {{Exchange::Download, 2},
              {Exchange::Contact, 2},
              {Exchange::ReadPage, 4},
              {Exchange::RestartIdentify, 2}};
    case Operation::DirectLoad:
      return {{Exchange::DirectIdentify, 1},
              {Exchange::DirectStart, 1},
              {Exchange::DirectBlock, 3},
              {Exchange::DirectVerify, 1}};
    case Operation::SerialAssignment:
      return {{Exchange::ConfigIdentify, 1}, {Exchange::SerialWrite, 2}};
    case Operation::Identify:
      return {{Exchange::ConfigIdentify, 2}, {Exchange::ConfigRequest, 1}};
    case Operation::Unlock:
    case Operation::DataChannel:
      return {{Exchange::ConfigIdentify, 1}, {Exchange::ConfigRequest, 2}};
  }
  return {};
}

// About how many requests of a kind a run makes: where its ordinal is drawn.
std::uint32_t HowMany(const Scenario& s, Exchange e) {
  const std::uint32_t bytes = ImageBytes(s);
  // Programming starts at the load address's page.
  const std::uint32_t fromPage = 0x10000 - (s.loadAddress & 0xFF00);
  const std::uint32_t block = s.processor < 2 ? 16 : 64;  // the small or the large boot-loader
  switch (e) {
    case Exchange::Contact:
      return 6;
    case Exchange::Block:
      return fromPage / block;
    case Exchange::ReadBackPage:
      return fromPage / 256;
    case Exchange::ReadPage: {
      // A compare reads the file's pages, a read or a backup the unit's
      // whole range, each page at least twice.
      if (s.operation == Operation::Compare) return fromPage / 256;
      const std::uint32_t first = ReadFirstAddress(
          s.unitKind == UnitKind::kCentral ? FirmwareKind::Central : FirmwareKind::Delegate);
      return 2 * ((0x10000 - (first & 0xFF00)) / 256);
    }
    case Exchange::DirectBlock:
      return (bytes + 2 + 15) / 16;
    case Exchange::ConfigRequest:
      return 2;
    default:
      return 1;
  }
}

Aim PickAim(Rng& r, const Scenario& s) {
  const auto exchanges = ExchangesOf(s);
  int total = 0;
  for (const auto& [e, weight] : exchanges) total += weight;
  auto pick = static_cast<int>(r.Below(static_cast<std::uint64_t>(total)));
  Aim aim;
  for (const auto& [e, weight] : exchanges) {
    aim.exchange = e;
    if ((pick -= weight) < 0) break;
  }
  const std::uint32_t many = HowMany(s, aim.exchange);
  // The first and the last of a kind are where loops go wrong.
  const double x = r.Unit();
  aim.ordinal = x < 0.15 ? 0 : x < 0.3 ? many - 1 : static_cast<std::uint32_t>(r.Below(many));
  aim.where = r.Unit();
  const double p = r.Unit();
  aim.position = p < 0.25 ? Position::First : p < 0.5 ? Position::Last : Position::Any;
  const double reach = r.Unit();
  aim.reach = reach < 0.5   ? Aim::Reach::Exchange
              : reach < 0.8 ? Aim::Reach::Bytes
                            : Aim::Reach::Run;
  return aim;
}

bool Acknowledged(Exchange e) {
  switch (e) {
    case Exchange::UnlockBlock:
    case Exchange::Block:
    case Exchange::ResetParameters:
    case Exchange::SerialWrite:
    case Exchange::DirectStart:
    case Exchange::DirectBlock:
    case Exchange::DirectVerify:
    case Exchange::ConfigRequest:
      return true;
    default:
      return false;
  }
}

FaultSpan AimedFault(Rng& r, const Scenario& s, std::size_t kind) {
  FaultSpan f;
  f.kind = kind;
  const FaultKind& k = FaultKinds()[kind];
  f.aim = PickAim(r, s);
  // An acknowledgement damaged needs a request that has one.
  for (int tries = 0;
       tries < 8 && k.name == std::string_view("wrong-ack") && !Acknowledged(f.aim->exchange);
       ++tries)
    f.aim = PickAim(r, s);
  f.length = 1 + r.Below(64);
  f.rate = k.maxRate > 0 ? r.LogBetween(k.minRate, k.maxRate) : 0;
  f.param = static_cast<std::uint32_t>(r.Below(0x10000));
  return f;
}

// Faults the first explorer could not place: aimed at requests, with the
// kinds that damage one byte, the stray byte and the driver's bursts, and
// the units whose serial numbers, refusals and old firmware the counters
// and the read-back must cope with. Drawn from a stream of their own.
void AimFaults(std::uint64_t seed, Scenario& s) {
  Rng aim(seed ^ 0xA1AEDFA017ull);
  // Half the scenarios aim one fault and clear its way: an earlier fault, a
  // Stop or a refused prompt would end most runs before a late request.
  const bool focus = aim.Chance(0.5);
  if (focus) {
    s.faults = {AimedFault(aim, s, aim.Below(FaultKinds().size()))};
    if (aim.Chance(0.7)) s.actions.clear();
    s.refusedPrompts.clear();
    // The settings and the file fit the unit on the bench.
    s.processor = CpuIndex(s.unit);
    const bool adapter = s.unit.find("cable=adapter") != std::string::npos;
    s.adapterSelection = adapter ? 1 : 0;
    if (s.operation == Operation::BootstrapLoad && s.fileKind != s.unitKind) {
      s.fileKind = s.unitKind;
      s.loadAddress =
          s.unitKind == UnitKind::kCentral ? sim::kCentralLoad : sim::kDelegateLoadSmall;
    }
    // A used-up counter would refuse the load: one near the top instead, whose
    // next number passes over 0xFFFFFE.
    auto& counter = s.fileKind == UnitKind::kCentral ? s.centralCounter : s.delegateCounter;
    if (s.operation == Operation::BootstrapLoad && counter &&
        !NextSerialNumber(*counter).has_value())
      counter = 0xFFFFFD;
  } else {
    for (FaultSpan& f : s.faults) {
      if (!aim.Chance(0.8)) continue;  // some stay at a byte position, spanning requests
      f.aim = PickAim(aim, s);
      f.from = 0;
      f.length = 1 + aim.Below(64);
    }
    const double x = aim.Unit();
    const int added = x < 0.4 ? 0 : x < 0.85 ? 1 : 2;
    for (int i = 0; i < added; ++i)
      s.faults.push_back(
          AimedFault(aim, s, kFirstFaultKinds + aim.Below(FaultKinds().size() - kFirstFaultKinds)));
  }
  // Serial numbers at the edges: none, the no-number mark, the highest, and
  // just below the counters' top.
  if (aim.Chance(0.25)) {
    const std::uint32_t serial =
        aim.Pick<std::uint32_t>({0, 0xFFFFFE, 0xFFFFFF, 0xFFFFFD, 0xFFFFFC, 1});
    s.unit += ",serial=" + std::to_string(serial);
  }
  // A load numbers only a unit that has none.
  if (focus && s.operation == Operation::BootstrapLoad &&
      s.faults[0].aim->exchange == Exchange::SerialWrite)
    s.unit += aim.Chance(0.7) ? ",serial=0" : ",serial=16777214";
  if (aim.Chance(0.06)) s.unit += ",refuse-serial";
  if (aim.Chance(0.15) && s.unit.find("firmware=") == std::string::npos)
    s.unit += ",firmware=foreign";
}

}  // namespace

Scenario PickScenario(std::uint64_t seed, FaultModel model) {
  Rng r(seed);
  Scenario s;
  s.seed = seed;
  s.operation = PickOperation(r);
  s.unitKind = PickUnitKind(r, s.operation);
  PickFile(r, s);
  s.unit = s.unitKind == UnitKind::kCentral ? "sim:central" : "sim:delegate";
  for (const UnitAxis& axis : UnitAxes()) {
    const std::string option = axis(r, s);
    if (!option.empty()) s.unit += "," + option;
  }

  // The settings mostly agree with the unit on the bench.
  const int cpu = CpuIndex(s.unit);
  s.processor = r.Chance(0.8) ? cpu : static_cast<int>(r.Below(4));
  const bool adapter = s.unit.find("cable=adapter") != std::string::npos;
  if (r.Chance(0.85)) {
    s.adapterSelection = adapter ? 1 : 0;
  } else {
    s.adapterSelection = static_cast<int>(r.Below(3));
    s.adapterAnswer = r.Chance(0.5) ? adapter : !adapter;
  }
  s.delegateCounter = PickCounter(r);
  s.centralCounter = PickCounter(r);
  s.resetParameters = r.Chance(0.25);

  s.nextFree = r.Chance(0.5);
  s.typed = r.Pick<double>({0, 1, static_cast<double>(1 + r.Below(0xFFFFFD)), 0xFFFFFE, 0xFFFFFF,
                            0x1000000, 9999999999.0});
  s.baseChecked = r.Chance(0.5);
  s.channel = static_cast<int>(r.Below(2));

  const std::uint64_t hostBytes = HostBytes(s);
  const double x = r.Unit();
  const int faults = x < 0.35 ? 0 : x < 0.8 ? 1 : 2;
  for (int i = 0; i < faults; ++i) {
    FaultSpan f;
    f.kind = r.Below(kFirstFaultKinds);
    const FaultKind& kind = FaultKinds()[f.kind];
    f.from = r.Below(hostBytes);
    f.length = r.Chance(0.5) ? 0 : 1 + r.Below(std::max<std::uint64_t>(hostBytes / 4, 1));
    f.rate = kind.maxRate > 0 ? r.LogBetween(kind.minRate, kind.maxRate) : 0;
    f.param = static_cast<std::uint32_t>(r.Below(0x10000));
    s.faults.push_back(f);
  }

  const bool load = s.operation == Operation::BootstrapLoad || s.operation == Operation::DirectLoad;
  const double seconds = Seconds(s);
  const double y = r.Unit();
  const int actions = y < 0.4 ? 0 : y < 0.8 ? 1 : 2;
  for (int i = 0; i < actions; ++i) {
    TimedAction a;
    const double k = r.Unit();
    if (load) {
      a.kind = k < 0.4    ? ActionKind::Stop
               : k < 0.55 ? ActionKind::PortChange
               : k < 0.7  ? ActionKind::CloseWindow
               : k < 0.85 ? ActionKind::LoadMenu
                          : ActionKind::ConfigureMenu;
    } else {
      a.kind = k < 0.35   ? ActionKind::PortChange
               : k < 0.5  ? ActionKind::CloseWindow
               : k < 0.75 ? ActionKind::LoadMenu
                          : ActionKind::ConfigureMenu;
    }
    a.at = r.Unit() * seconds;
    a.answer = r.Chance(0.7) ? Answer::Yes : Answer::No;
    s.actions.push_back(a);
  }
  if (r.Chance(0.3)) s.refusedPrompts.push_back(static_cast<int>(r.Below(5)));

  // Choices added later draw from a stream of their own, so that every
  // earlier seed keeps the scenario it had: the read-back, a unit that runs
  // whatever it holds, a worn cell somewhere in the file's range.
  Rng later(seed ^ 0x5EED0F1A7E5ull);
  s.verifyAfterLoad = later.Chance(0.8);
  if (later.Chance(0.4)) s.unit += ",self-check=off";
  if (later.Chance(0.15)) {
    char cell[40];
    std::snprintf(cell, sizeof cell, ",weak-cell=0x%04X:0x%02X",
                  static_cast<unsigned>(s.loadAddress + later.Below(ImageBytes(s))),
                  1u << later.Below(8));
    s.unit += cell;
  }
  PickUnitReads(s);
  if (model == FaultModel::Exchanges) AimFaults(seed, s);
  return s;
}

std::string Describe(const Scenario& s) {
  static const char* adapterNames[] = {"never", "always", "ask"};
  std::ostringstream out;
  out << s.unit << " | processor " << s.processor << ", adapter "
      << adapterNames[std::clamp(s.adapterSelection, 0, 2)];
  if (s.adapterSelection == 2) out << (s.adapterAnswer ? " (yes)" : " (no)");
  out << ", counters D=" << (s.delegateCounter ? std::to_string(*s.delegateCounter) : "-")
      << " C=" << (s.centralCounter ? std::to_string(*s.centralCounter) : "-");
  if (s.resetParameters) out << ", reset parameters";
  if (!s.verifyAfterLoad) out << ", no read-back";
  if (s.backupBeforeLoad) out << ", backup";
  char file[64];
  std::snprintf(file, sizeof file, " | file %s $%04X v%s",
                s.fileKind == UnitKind::kCentral ? "central" : "delegate",
                static_cast<unsigned>(s.loadAddress), VersionText(s.fileVersion).c_str());
  out << file << " | " << Name(s.operation);
  if (s.operation == Operation::SerialAssignment) {
    if (s.nextFree)
      out << " (next free)";
    else
      out << " (typed " << static_cast<std::uint64_t>(s.typed)
          << (s.baseChecked ? ", as base)" : ")");
  }
  if (s.operation == Operation::DataChannel) out << " (" << s.channel << ")";
  if (!s.faults.empty()) {
    out << " | faults:";
    for (const FaultSpan& f : s.faults) {
      out << ' ' << FaultKinds()[f.kind].name;
      if (f.rate > 0) out << ' ' << f.rate;
      if (FaultKinds()[f.kind].name == std::string("stuck-cell")) out << " #" << f.param;
      if (f.aim) {
        static const char* positions[] = {"first", "last", "any"};
        static const char* reaches[] = {"", " for the exchange", " to the end"};
        char where[24];
        std::snprintf(where, sizeof where, "%.2f", f.aim->where);
        out << " at " << Name(f.aim->exchange) << " #" << f.aim->ordinal << " from " << where;
        if (FaultKinds()[f.kind].once) {
          out << " (" << positions[static_cast<int>(f.aim->position)] << " byte, param " << f.param
              << ")";
        } else if (f.aim->reach == Aim::Reach::Bytes) {
          out << " for " << f.length;
        } else {
          out << reaches[static_cast<int>(f.aim->reach)];
        }
        continue;
      }
      out << " from byte " << f.from;
      if (f.length) out << " for " << f.length;
    }
  }
  if (!s.actions.empty()) {
    out << " | actions:";
    for (const TimedAction& a : s.actions) {
      char at[32];
      std::snprintf(at, sizeof at, "%.2f", a.at);
      out << ' ' << Name(a.kind);
      if (a.kind == ActionKind::Stop || a.kind == ActionKind::CloseWindow)
        out << (a.answer == Answer::Yes ? "(yes)" : "(no)");
      out << " at " << at << " s";
    }
  }
  for (int p : s.refusedPrompts) out << " | refuses prompt " << p;
  return out.str();
}

}  // namespace orv::explore
