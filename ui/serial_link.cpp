#include "ui/serial_link.h"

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

constexpr std::chrono::milliseconds kNoTimeLimit{0};
constexpr int kHighestComNumber = 32;

class WorkerSerialLink : public SerialLink {
 public:
  WorkerSerialLink(MessagePump pump, std::unique_ptr<SettingsStore> portsKey,
                   SerialLinkOptions options)
      : pump_(std::move(pump)), portsKey_(std::move(portsKey)), options_(std::move(options)) {
    if (!options_.openPort) options_.openPort = sim::OpenProgramPort;
  }

  void CreateWorker() override {
    SerialOptions options;
    options.port_names = PortNamesFrom(portsKey_.get());
    options.pump = pump_;
    options.open_port = options_.openPort;
    options.clock = options_.clock;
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

  void SetRts(bool on) override {
    if (worker_) worker_->SetRts(on, kNoTimeLimit, true);
  }
  void SetDtr(bool on) override {
    if (worker_) worker_->SetDtr(on, kNoTimeLimit, true);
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
    std::vector<PortEntry> entries;
    // The mapped numbers first: those are what a technician set up.
    for (int number = 1; number <= kHighestComNumber; ++number) {
      if (auto mapped = lookup ? lookup(ComName(number)) : std::nullopt) {
        entries.push_back({number, QString::fromStdString(*mapped)});
      }
    }
    for (const SystemPort& port : ListSystemPorts(lookup)) {
      bool listed = false;
      for (const PortEntry& entry : entries) listed = listed || entry.comNumber == port.com_number;
      if (!listed) entries.push_back({port.com_number, QString::fromStdString(port.device)});
    }
    return entries;
  }

  serialcomm* Worker() override { return worker_.get(); }
  Clock& clock() const override { return *options_.clock; }

 private:
  MessagePump pump_;
  std::unique_ptr<SettingsStore> portsKey_;
  SerialLinkOptions options_;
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
