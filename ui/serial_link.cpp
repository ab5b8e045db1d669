#include "ui/serial_link.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <chrono>

#include "core/settings_store.h"
#include "serial/port_names.h"
#include "serial/serialcomm.h"
#include "sim/program_ports.h"

namespace orv::ui {

namespace {

using serial::ComName;
using serial::ListSystemPorts;
using serial::PortNameLookup;
using serial::PortNamesFrom;
using serial::serialcomm;
using serial::SerialOptions;
using serial::SystemPort;

constexpr int kHighestComNumber = 32;

class WorkerSerialLink : public SerialLink {
 public:
  WorkerSerialLink(MessagePump pump, std::unique_ptr<SettingsStore> portsKey,
                   SerialLinkOptions options)
      : pump_(std::move(pump)), portsKey_(std::move(portsKey)), options_(std::move(options)) {}

  void CreateWorker() override {
    // The worker must not wait for this thread, which may be in a wait that
    // does not pump: the report is queued to it.
    auto report = [this](serial::WorkerEvent, const serial::PortStatus& status) {
      const QString text = QString::fromStdString(status.message);
      QMetaObject::invokeMethod(
          &receiver_,
          [this, text] {
            if (trouble_) trouble_(text);
          },
          Qt::QueuedConnection);
    };
    SerialOptions options =
        sim::ProgramWorkerOptions(PortNamesFrom(portsKey_.get()), *options_.clock, report, pump_);
    if (options_.openPort) options.open_port = options_.openPort;
    worker_ = std::make_unique<serialcomm>(std::move(options));
  }
  bool WorkerExists() const override { return worker_ != nullptr; }

  bool EnsurePortOpen(int portNumber) override {
    return worker_ && worker_->EnsurePortOpen(portNumber);
  }
  void ClosePort() override {
    if (worker_) worker_->ClosePort();
  }
  bool PortOpen() const override { return worker_ && worker_->PortOpen(); }
  void SetLineInUseCheck(std::function<bool()> check) override { lineInUse_ = std::move(check); }
  bool LineInUse() const override { return lineInUse_ && lineInUse_(); }

  void SetRts(bool on) override {
    if (worker_) worker_->SetRts(on, serial::kNoTimeout, true);
  }
  void SetDtr(bool on) override {
    if (worker_) worker_->SetDtr(on, serial::kNoTimeout, true);
  }
  void ResumeWorker() override {
    if (worker_) worker_->ResumeWorker();
  }

  // The worker's end waits for its thread and then closes the port it used,
  // so the handle is never closed under a running read.
  void StopWorker() override { worker_.reset(); }
  void CloseHandle() override {
    if (worker_) worker_->ClosePort();
  }

  std::vector<PortEntry> ListPorts() const override {
    const PortNameLookup lookup = PortNamesFrom(portsKey_.get());
    const std::vector<SystemPort> system = ListSystemPorts(lookup);
    auto entry = [](const SystemPort& port) {
      return PortEntry{port.com_number, QString::fromStdString(port.device),
                       QString::fromStdString(port.stable_name)};
    };
    std::vector<PortEntry> entries;
    // The mapped numbers first: those are what a technician set up.
    for (int number = 1; number <= kHighestComNumber; ++number) {
      auto mapped = lookup ? lookup(ComName(number)) : std::nullopt;
      if (!mapped) continue;
      auto reached = std::find_if(system.begin(), system.end(), [&](const SystemPort& port) {
        return port.com_number == number;
      });
      entries.push_back(reached != system.end()
                            ? entry(*reached)
                            : PortEntry{number, QString::fromStdString(*mapped), {}});
    }
    for (const SystemPort& port : system) {
      bool listed = false;
      for (const PortEntry& e : entries) listed = listed || e.comNumber == port.com_number;
      if (!listed || port.com_number == 0) entries.push_back(entry(port));
    }
    return entries;
  }

  void SetPortTroubleHandler(PortTrouble handler) override { trouble_ = std::move(handler); }

  serialcomm* Worker() override { return worker_.get(); }
  Clock& clock() const override { return *options_.clock; }

 private:
  MessagePump pump_;
  std::unique_ptr<SettingsStore> portsKey_;
  SerialLinkOptions options_;
  PortTrouble trouble_;
  std::function<bool()> lineInUse_;
  // Lives on this thread; reports queued to it die with it. Declared before
  // the worker, so the worker's thread has ended when it goes.
  QObject receiver_;
  std::unique_ptr<serialcomm> worker_;
};

}  // namespace

std::unique_ptr<SerialLink> MakeSerialLink(SerialLink::MessagePump pump,
                                           std::unique_ptr<SettingsStore> portsKey,
                                           SerialLinkOptions options) {
  return std::make_unique<WorkerSerialLink>(std::move(pump), std::move(portsKey),
                                            std::move(options));
}

}  // namespace orv::ui
