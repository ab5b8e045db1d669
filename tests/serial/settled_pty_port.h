#pragma once
// The platform's own port on a PtyPair's slave, for a worker on the virtual
// clock: a write ends only once its bytes can be read at the master. The far
// end, when its turn comes, then finds everything the worker has written,
// however late the kernel hands it over. Writes are expected to fit the
// terminal's queue (a few hundred bytes, as the sequences send them).
#include <memory>
#include <utility>

#include "pty_pair.h"
#include "serial/port.h"
#include "serial/port_backends.h"

namespace orv::serial::testing {

class SettledPtyPort final : public Port {
 public:
  SettledPtyPort(std::unique_ptr<Port> inner, PtyPair& pty) : inner_(std::move(inner)), pty_(pty) {}

  PortCapabilities Capabilities() const override { return inner_->Capabilities(); }
  PortStatus SetLineSpeed(std::uint32_t baud, bool rts_on) override {
    return inner_->SetLineSpeed(baud, rts_on);
  }
  PortStatus SetModemLine(ModemLine line, bool on) override {
    return inner_->SetModemLine(line, on);
  }
  PortStatus StartWrite(std::span<const std::uint8_t> bytes) override {
    const int before = pty_.MasterQueued();
    PortStatus status = inner_->StartWrite(bytes);
    if (!status.ok()) return status;
    const int expected = before + static_cast<int>(bytes.size());
    if (!PtyPair::Settle([&] { return pty_.MasterQueued() >= expected; }))
      return {PortErrc::kSystem, 0, "the bytes never reached the master"};
    return status;
  }
  WriteState PollWrite(PortStatus* failure) override { return inner_->PollWrite(failure); }
  PortStatus Purge(PortQueue queue) override { return inner_->Purge(queue); }
  PortStatus ArmEvents(std::uint32_t mask) override { return inner_->ArmEvents(mask); }
  EventPoll PollEvents() override { return inner_->PollEvents(); }
  PortStatus RearmEvents() override { return inner_->RearmEvents(); }
  void DisarmEvents() override { inner_->DisarmEvents(); }
  ReadResult ReadByte() override { return inner_->ReadByte(); }
  PortStatus ClearError() override { return inner_->ClearError(); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<Port> inner_;
  PtyPair& pty_;
};

// The worker's port opener: the platform's port, settled on `pty`.
inline PortFactory SettledPortOpener(PtyPair& pty) {
  return [&pty](std::string_view name, Clock& clock) {
    auto opened = OpenPlatformPort(name, clock);
    if (opened.port) opened.port = std::make_unique<SettledPtyPort>(std::move(opened.port), pty);
    return opened;
  };
}

}  // namespace orv::serial::testing
