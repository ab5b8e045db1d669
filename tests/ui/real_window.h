#pragma once
// The main window over the real layers: a settings file in a temporary
// folder, firmware files on disk, the serial worker on a simulated unit, the
// English texts and the load and configuration sequences. Only the operator
// is scripted: the message box answers by text. The window keeps simulated
// time on a virtual clock: a whole load passes in a fraction of a second.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "clock/virtual_clock.h"
#include "core/language_library.h"
#include "core/posix/reg_file_store.h"
#include "core/setting_names.h"
#include "core/user_settings.h"
#include "serial/port_backends.h"
#include "sim/port_sim.h"
#include "sim/program_ports.h"
#include "sim/realtime_unit.h"
#include "sim/unit_firmware.h"
#include "ui/config.h"
#include "ui/main.h"
#include "ui/sequence_binding.h"
#include "ui/statform.h"

namespace orv::test {

// DTR and RTS as the simulated unit sees them.
struct UnitLines {
  bool dtr = true;
  bool rts = true;
};

inline UnitLines LinesOf(sim::RealTimeUnit& unit) {
  UnitLines lines;
  unit.Control([&](sim::SimUnit& u, sim::SimTime) {
    lines.dtr = u.cable().dtr();
    lines.rts = u.cable().rts();
  });
  return lines;
}

// Called on the worker's thread with each write to the held unit, before it
// goes out.
using UnitWriteWatch = std::function<void(std::span<const std::uint8_t>)>;

// A port on a held unit that notes the unit's lines at the moment it is
// closed, before closing restores anything.
class WatchedPort : public serial::Port {
 public:
  WatchedPort(std::shared_ptr<sim::RealTimeUnit> unit,
              std::shared_ptr<std::optional<UnitLines>> atClose, UnitWriteWatch onWrite)
      : unit_(unit),
        port_(sim::MakeSimPort(unit)),
        atClose_(std::move(atClose)),
        onWrite_(std::move(onWrite)) {}
  ~WatchedPort() override { Close(); }

  serial::PortCapabilities Capabilities() const override { return port_->Capabilities(); }
  serial::PortStatus SetLineSpeed(std::uint32_t baud, bool rts) override {
    return port_->SetLineSpeed(baud, rts);
  }
  serial::PortStatus SetModemLine(serial::ModemLine line, bool on) override {
    return port_->SetModemLine(line, on);
  }
  serial::PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    if (onWrite_) onWrite_(bytes);
    return port_->StartWrite(bytes);
  }
  serial::WriteState PollWrite(serial::PortStatus* failure) override {
    return port_->PollWrite(failure);
  }
  serial::PortStatus Purge(serial::PortQueue queue) override { return port_->Purge(queue); }
  serial::PortStatus ArmEvents(std::uint32_t mask) override { return port_->ArmEvents(mask); }
  serial::EventPoll PollEvents() override { return port_->PollEvents(); }
  serial::PortStatus RearmEvents() override { return port_->RearmEvents(); }
  void DisarmEvents() override { port_->DisarmEvents(); }
  serial::ReadResult ReadByte() override { return port_->ReadByte(); }
  serial::PortStatus ClearError() override { return port_->ClearError(); }
  void OnOperatorStep(serial::OperatorStep step) override { port_->OnOperatorStep(step); }
  void Close() override {
    if (closed_) return;
    closed_ = true;
    *atClose_ = LinesOf(*unit_);
    port_->Close();
  }

 private:
  std::shared_ptr<sim::RealTimeUnit> unit_;
  std::unique_ptr<serial::Port> port_;
  std::shared_ptr<std::optional<UnitLines>> atClose_;
  UnitWriteWatch onWrite_;
  bool closed_ = false;
};

// Settings as a technician leaves them: the port, the processor, the
// adapter choice and the firmware file; all written to the file before the
// window reads it.
struct WindowSetup {
  int port = 9;
  int processor = 3;  // MC68HC11E1: the 512-byte boot-loader, the EEPROM window protected
  int adapter = 1;    // always present
  int assistCount = 0;
  std::string firmware;
};

class RealWindow {
 public:
  RealWindow() : messages_(QStringLiteral("Orvena Loader")) {}

  // A unit the test holds (to read its lines and memory), reached as COMn.
  void AttachUnit(const std::string& simName, int port = 9) {
    auto opened = sim::RealTimeUnit::Open(simName, clock());
    if (!opened.ok()) return;
    unit = std::move(opened).value();
    ports["COM" + std::to_string(port)] = kHeldUnit;
  }

  // Writes a firmware file the simulated units run; its path.
  std::string WriteFirmware(sim::UnitKind kind, std::uint16_t version, std::uint32_t address) {
    const std::string path = dir.filePath(QStringLiteral("firmware.BIN")).toStdString();
    if (!sim::WriteFirmwareFile(path, kind, version, address).ok()) return {};
    return path;
  }

  // Writes the settings and builds the window on them. False on any
  // failure of the layers underneath.
  bool Open(const WindowSetup& setup) {
    auto library = LoadLanguageLibrary(LanguageLibraryFileName("english"));
    if (!library.ok()) return false;
    texts = std::move(library).value();
    const auto file = dir.filePath(QStringLiteral("OrvLoader.reg")).toStdString();
    auto opened = OpenSettingsFile(file);
    auto portsOpened =
        OpenSettingsFile(dir.filePath(QStringLiteral("Ports.reg")).toStdString(), kPortsSubKey);
    if (!opened.ok() || !portsOpened.ok()) return false;
    store = std::move(opened).value();
    auto portsKey = std::move(portsOpened).value();
    for (const auto& [com, device] : ports) {
      if (!portsKey->WriteString(com, device).ok()) return false;
    }
    if (!store->WriteInteger(kSettingNames.comPortUpd, setup.port).ok() ||
        !store->WriteInteger(kSettingNames.targetProcessorType, setup.processor).ok() ||
        !store->WriteInteger(kSettingNames.loaderAdapterSelection, setup.adapter).ok() ||
        !store->WriteInteger(kSettingNames.assistModeInformationCounter, setup.assistCount).ok() ||
        !store->WriteString(kSettingNames.sourceFile, setup.firmware).ok()) {
      return false;
    }
    messages_.SetAnswerScript([this](const ui::ShownMessage& m) { return Answer(m); });
    context_ = std::make_unique<ui::WindowContext>(ui::WindowContext{*texts, messages_});
    settings = ui::MakeSettingsLink(*store, 0);
    // The held unit and the test's own ports under their names; any other
    // name as the program opens it.
    auto openPort = [this](std::string_view name, Clock& portClock) {
      if (name == kHeldUnit && unit)
        return serial::PortOpenResult{
            std::make_unique<WatchedPort>(unit, linesAtClose, onUnitWrite), {}};
      if (auto own = ownPorts.find(std::string(name)); own != ownPorts.end())
        return own->second(name, portClock);
      return sim::OpenProgramPort(name, portClock);
    };
    serial = ui::MakeSerialLink([] { QCoreApplication::processEvents(); }, std::move(portsKey),
                                {&clock(), openPort});
    firmware = ui::MakeFirmwareLink();
    form = std::make_unique<ui::TMainForm>(
        *context_,
        ui::MainFormResources{*settings, *serial, *firmware,
                              [this] { log.push_back("CloseSettingsStore"); },
                              [this] { log.push_back("ReleaseLanguageLibrary"); }},
        blockingWait);
    if (!form->ConstructionResult().ok()) return false;
    status = std::make_unique<ui::TStatusForm>(*form);
    if (recordFile.empty()) recordFile = dir.filePath(QStringLiteral("loads.jsonl")).toStdString();
    sequences = std::make_unique<ui::SequenceBinding>(
        *form, *status, [this] { return Result<std::filesystem::path>(recordFile); });
    configure = std::make_unique<ui::TConfigure>(*context_, *settings, *serial, nullptr);
    form->SetDialogs({configure.get(), nullptr, nullptr});
    return true;
  }

  ~RealWindow() {
    if (form) form->FormDestroy();
    configure.reset();
    sequences.reset();
    status.reset();
    form.reset();
  }

  QString Text(int id) const { return QString::fromStdString(texts->FetchText(id, 512)); }
  // The ids of the library texts shown so far, in order; 0 for a formatted one.
  std::vector<int> ShownIds() const {
    std::vector<int> ids;
    for (const auto& m : messages_.History()) ids.push_back(IdOf(m.text));
    return ids;
  }
  bool Shown(int id) const {
    for (int shown : ShownIds())
      if (shown == id) return true;
    return false;
  }
  ui::MessageBoxService& Messages() { return messages_; }

  // The window's blocking waits; none given: real sleeps.
  ui::TMainForm::BlockingWait blockingWait;
  // What the window asked of the program around it, in order.
  std::vector<std::string> log;
  // Answers by text id, then the fixed answer; otherwise Yes to a question
  // and OK to the rest.
  std::map<int, orv::Answer> answers;
  std::optional<orv::Answer> fixedAnswer;
  // Called before each message is answered.
  std::function<void(int id)> onMessage;

  // Every wait of the window, the worker and the units: a test lets the
  // worker's thread run by waiting on it.
  Clock& clock() { return virtualClock; }
  // The production record's file; none set before Open: loads.jsonl in dir.
  std::filesystem::path recordFile;
  // Ports of the test's own, by device name (a Ports entry reaches them).
  std::map<std::string, serial::PortFactory> ownPorts;
  // Outlives everything that keeps its time.
  VirtualClock virtualClock;
  QTemporaryDir dir;
  std::map<std::string, std::string> ports;
  std::shared_ptr<sim::RealTimeUnit> unit;
  // The unit's lines when the port on it was last closed.
  std::shared_ptr<std::optional<UnitLines>> linesAtClose =
      std::make_shared<std::optional<UnitLines>>();
  // Sees every write to the held unit (set before Open).
  UnitWriteWatch onUnitWrite;
  std::unique_ptr<LanguageLibrary> texts;
  std::unique_ptr<SettingsStore> store;
  std::unique_ptr<ui::SettingsLink> settings;
  std::unique_ptr<ui::SerialLink> serial;
  std::unique_ptr<ui::FirmwareLink> firmware;
  std::unique_ptr<ui::TMainForm> form;
  std::unique_ptr<ui::TStatusForm> status;
  std::unique_ptr<ui::SequenceBinding> sequences;
  std::unique_ptr<ui::TConfigure> configure;

 private:
  int IdOf(const QString& text) const {
    for (int id = 1; id < 1000; ++id) {
      const std::string t = texts->FetchText(id, 512);
      if (t.empty()) continue;
      // The history keeps a text as fetched; the box shows its line breaks as "\n".
      const QString fetched = QString::fromStdString(t);
      if (fetched == text ||
          QString(fetched).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) == text)
        return id;
    }
    return 0;
  }
  orv::Answer Answer(const ui::ShownMessage& m) {
    const int id = IdOf(m.text);
    if (onMessage) onMessage(id);
    if (auto it = answers.find(id); it != answers.end()) return it->second;
    if (fixedAnswer) return *fixedAnswer;
    const unsigned buttons = m.flags & 0xF;
    return buttons == message_flags::kYesNo || buttons == message_flags::kYesNoCancel
               ? orv::Answer::Yes
               : orv::Answer::Ok;
  }

  static constexpr const char* kHeldUnit = "unit-of-this-test";

  ui::MessageBoxService messages_;
  std::unique_ptr<ui::WindowContext> context_;
};

}  // namespace orv::test
