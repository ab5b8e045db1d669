#include "load_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>

namespace orv::testing {
namespace {

std::mutex wireMutex;

}  // namespace

int ScriptedOperator::IdOf(std::string_view text) const {
  for (int id :
       {text::kPowerOffConnectCable, text::kSerialTwoThousandOrHigher, text::kStartWithSelectKey,
        text::kStartWithCableButton, text::kFailedToContact, text::kRestartByHand,
        text::kLoadFailed, text::kAreYouSure, text::kSettingsWillBeErased, text::kPartiallyLoaded,
        text::kLoadingDone, text::kMemoryModelMismatch, text::kDirectLoadPrompt}) {
    if (text == texts_.FetchText(id, 512)) return id;
  }
  // The formatted ones: compare the part before the first placeholder.
  for (int id : {text::kNewerTargetVersion, text::kReceivedSerial, text::kKeptSerial}) {
    const std::string pattern = texts_.FetchText(id, 512);
    const std::string head = pattern.substr(0, pattern.find('%'));
    if (!head.empty() && text.substr(0, head.size()) == head) return id;
  }
  return 0;
}

Answer ScriptedOperator::Ask(std::string_view text, unsigned flags) {
  const Prompt prompt{IdOf(text), std::string(text), flags};
  prompts.push_back(prompt);
  if (onPrompt) onPrompt(prompt);
  auto it = answers.find(prompt.id);
  Answer answer = Answer::Ok;
  if (it != answers.end()) {
    answer = it->second;
  } else if ((flags & 0xF) == message_flags::kYesNo ||
             (flags & 0xF) == message_flags::kYesNoCancel) {
    answer = Answer::Yes;
  }
  if (answer == Answer::Ok || answer == Answer::Yes) ActOnUnit(prompt.id);
  return answer;
}

bool ScriptedOperator::Asked(int id) const {
  for (const auto& p : prompts)
    if (p.id == id) return true;
  return false;
}

// What an operator at a null-modem cable does when a prompt asks for it.
void ScriptedOperator::ActOnUnit(int id) {
  if (!handsOn) return;
  switch (id) {
    case text::kPowerOffConnectCable:
      handsOn->Control([](sim::SimUnit& u, sim::SimTime now) { u.cable().OperatorPowerOff(now); });
      break;
    case text::kStartWithSelectKey:
    case text::kStartWithCableButton:
      handsOn->Control(
          [](sim::SimUnit& u, sim::SimTime now) { u.cable().OperatorPowerOnHoldingSelect(now); });
      break;
    case text::kRestartByHand:
      handsOn->Control([](sim::SimUnit& u, sim::SimTime now) { u.cable().OperatorPowerOff(now); });
      clock().SleepFor(std::chrono::milliseconds{200});
      handsOn->Control([](sim::SimUnit& u, sim::SimTime now) { u.cable().OperatorPowerOn(now); });
      // The firmware starts listening half a second after power-on.
      clock().SleepFor(std::chrono::milliseconds{600});
      break;
    default:
      break;
  }
}

void LoadRunTest::SetUp() {
  Prepare(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void LoadRig::Prepare(const std::string& name) {
  dir = std::filesystem::temp_directory_path() /
        ("orv-load-" + std::to_string(::getpid()) + "-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto library = LoadLanguageLibrary(LanguageLibraryFileName("english"));
  ASSERT_TRUE(library.ok()) << library.error().message;
  texts = std::move(library).value();
  auto store = OpenSettingsFile(dir / "OrvLoader.reg");
  ASSERT_TRUE(store.ok()) << store.error().message;
  settings = std::move(store).value();
}

void LoadRig::Release() {
  worker.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void LoadRig::AttachUnit(const std::string& simName) {
  if (!wallClock) {
    virtualClock = std::make_unique<VirtualClock>();
    clock = virtualClock.get();
  }
  auto opened = sim::RealTimeUnit::Open(simName, *clock);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  unit = std::move(opened).value();
  unit->Control([this](sim::SimUnit& u, sim::SimTime) {
    u.SetLog([this](const sim::WireRecord& r) {
      std::lock_guard lock(wireMutex);
      wire.push_back(r);
    });
  });
  serial::SerialOptions options;
  options.port_names = [](std::string_view) -> std::optional<std::string> { return "unit"; };
  options.open_port = [held = unit](std::string_view, Clock&) {
    return serial::PortOpenResult{sim::MakeSimPort(held), {}};
  };
  options.clock = clock;
  worker = std::make_unique<serial::serialcomm>(options);
  ASSERT_TRUE(worker->EnsurePortOpen(9));
  host = std::make_unique<ScriptedOperator>(*texts, *clock);
}

void LoadRig::UseFirmware(sim::UnitKind kind, std::uint16_t version, std::uint32_t loadAddress) {
  const auto path = dir / "firmware.BIN";
  ASSERT_TRUE(sim::WriteFirmwareFile(path.string(), kind, version, loadAddress).ok());
  auto read = ReadFirmwareFile(path);
  ASSERT_TRUE(read.ok()) << DescribeFault(read.fault());
  image = std::move(read).image();
}

LoadContext LoadRig::Context(std::uint16_t loaderSize, bool protectEeprom, bool adapter) {
  return LoadContext{{*worker, reply, *texts, *host, gate}, *settings,     run,    *image,
                     ProgramBootLoader(loaderSize),         protectEeprom, adapter};
}

LoadOutcome LoadRig::PressStartStop(LoadContext& c) {
  if (!run.LoadRunning) return RunLoad(c);
  RequestStop(run, *host, *texts);
  return {};
}

std::vector<std::uint8_t> LoadRig::UnitMemory() {
  std::vector<std::uint8_t> memory;
  unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    const auto& cells = u.eeprom().contents();
    const std::size_t from = image->LoadAddress() - u.eeprom_base();
    memory.assign(cells.begin() + from, cells.end());
  });
  return memory;
}

std::uint32_t LoadRig::UnitSerial() {
  std::uint32_t serial = 0;
  unit->Control([&](sim::SimUnit& u, sim::SimTime) { serial = u.settings().serial_number; });
  return serial;
}

std::size_t LoadRig::WireMark() {
  unit->Control([](sim::SimUnit&, sim::SimTime) {});  // log what has been sent by now
  std::lock_guard lock(wireMutex);
  return wire.size();
}

std::vector<std::uint8_t> LoadRig::SentToUnitSince(std::size_t mark) {
  unit->Control([](sim::SimUnit&, sim::SimTime) {});
  std::lock_guard lock(wireMutex);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = mark; i < wire.size(); ++i)
    if (wire[i].direction == sim::Direction::kToUnit) bytes.push_back(wire[i].byte);
  return bytes;
}

void LoadRig::FaultToHost(std::uint64_t n, bool drop, std::uint8_t flipMask) {
  unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    sim::LineFaults faults;
    const std::uint64_t index = u.cable().to_host().sent() + n;
    if (drop) faults.drop_at.insert(index);
    if (flipMask != 0) faults.flip_at[index] = flipMask;
    u.cable().to_host().SetFaults(faults);
  });
}

std::vector<std::string> LoadRig::LineLeftWrong() {
  std::vector<std::string> wrong;
  if (host->startButton != texts->FetchText(text::kStart))
    wrong.push_back("the Start button reads '" + host->startButton + "'");
  if (host->runControls.empty() || host->runControls.back())
    wrong.push_back("the menu items were not enabled again");
  if (run.LoadRunning) wrong.push_back("the run still counts as running");
  if (run.AbortRequested) wrong.push_back("the stop flag is still set");
  bool rts = true, dtr = true;
  unit->Control([&](sim::SimUnit& u, sim::SimTime) {
    rts = u.cable().rts();
    dtr = u.cable().dtr();
  });
  if (rts) wrong.push_back("RTS is on");
  if (dtr) wrong.push_back("DTR is on");
  // A byte sent now goes out at the restored speed.
  {
    std::lock_guard lock(wireMutex);
    wire.clear();
  }
  const std::uint8_t probe = 0x00;
  if (!worker->SendBytes(&probe, 1, serial::kNoTimeout, false)) {
    wrong.push_back("a byte could not be sent");
    return wrong;
  }
  unit->Control([](sim::SimUnit&, sim::SimTime) {});
  std::lock_guard lock(wireMutex);
  // A unit left in its bootstrap mode echoes the probe, so look for the probe itself.
  auto sent = std::find_if(wire.rbegin(), wire.rend(), [](const sim::WireRecord& r) {
    return r.direction == sim::Direction::kToUnit;
  });
  if (sent == wire.rend())
    wrong.push_back("the byte sent never reached the wire");
  else if (sent->baud != 1200)
    wrong.push_back("the line runs at " + std::to_string(sent->baud) + " baud");
  return wrong;
}

void LoadRig::ExpectLineRestored() {
  for (const std::string& what : LineLeftWrong()) ADD_FAILURE() << what;
}

}  // namespace orv::testing
