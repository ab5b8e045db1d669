#pragma once
// A whole simulated unit at the end of its cable: the external EEPROM, the
// settings the resident firmware keeps, the resident firmware that answers
// when the unit starts normally, and the processor that runs the bootstrap
// and the boot-loader when it starts in bootstrap mode.
//
// Time is passed in by the caller; AdvanceTo runs the unit up to that
// moment, so a host that polls now and then sees the bytes a real unit
// would have sent by then.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"
#include "sim/cable.h"
#include "sim/eeprom.h"
#include "sim/resident_firmware.h"
#include "sim/unit_options.h"

namespace orv::sim {

// The processor side of bootstrap mode, supplied by the board that runs
// the emulated chip. It sees the unit's line and EEPROM through the board.
class BootstrapTarget {
 public:
  virtual ~BootstrapTarget() = default;
  virtual void Reset(SimTime now) = 0;
  // A byte that reached the processor's receiver.
  virtual void Receive(const WireByte& byte) = 0;
  // Runs the processor up to `now`, sending what it transmits on `to_host`.
  virtual void RunUntil(SimTime now, Wire& to_host) = 0;
};

enum class UnitMode : std::uint8_t { kOff, kStarting, kNormal, kBootstrap };

class SimUnit : public UnitPower {
 public:
  static constexpr std::uint32_t kFirmwareBaud = 9600;
  // From power on until the resident firmware listens to the line.
  static constexpr SimTime kStartTime = std::chrono::milliseconds{500};
  // From the last byte of a request to the first byte of the reply.
  static constexpr SimTime kReplyDelay = std::chrono::milliseconds{2};

  // Builds the unit from its options; with a state file that exists, its
  // EEPROM and settings come from there.
  static Result<std::unique_ptr<SimUnit>> Create(const UnitOptions& options);
  ~SimUnit() override;

  const UnitOptions& options() const { return options_; }
  UnitKind kind() const { return options_.kind; }
  std::uint32_t eeprom_base() const { return kind() == UnitKind::kCentral ? 0x8000 : 0xE000; }

  // Host side. A write is the bytes of one request of the host, sent back to
  // back; HostWrite tells the write watch, then transmits them one by one.
  void HostWrite(std::span<const std::uint8_t> bytes, std::uint32_t baud, SimTime now);
  void HostTransmit(std::uint8_t byte, std::uint32_t baud, SimTime now);
  std::optional<WireByte> HostReceive(SimTime now);
  void SetRts(bool on, SimTime now) { cable_.SetRts(on, now); }
  void SetDtr(bool on, SimTime now) { cable_.SetDtr(on, now); }

  void AdvanceTo(SimTime now);
  // When the unit next has something to do, for a runner that sleeps.
  std::optional<SimTime> NextEvent() const;

  // Control: the operator's actions, the faults, what the unit holds.
  Cable& cable() { return cable_; }
  Eeprom& eeprom() { return eeprom_; }
  UnitSettings& settings() { return settings_; }
  UnitMode mode() const { return mode_; }
  bool answering() const { return mode_ == UnitMode::kNormal && firmware_.running() && !mute_; }
  void SetMute(bool mute) { mute_ = mute; }
  void LosePowerAt(std::optional<SimTime> when) { power_loss_at_ = when; }
  void SetBootstrapTarget(std::unique_ptr<BootstrapTarget> target) {
    bootstrap_ = std::move(target);
  }
  void SetLog(WireLog log) { cable_.SetLog(log); }
  // Called with every write of the host before its first byte goes out, for
  // a fault that aims at one request (the bytes are as the host sent them).
  using HostWriteWatch = std::function<void(SimUnit&, std::span<const std::uint8_t> bytes,
                                            std::uint32_t baud, SimTime now)>;
  void SetHostWriteWatch(HostWriteWatch watch) { host_write_watch_ = std::move(watch); }
  // Fault: the host's driver hands received bytes over in bursts, as after a
  // scheduling delay: from `since` on, a byte reaches the host only at the
  // next multiple of `period`. None: at once again.
  void SetHostBursts(std::optional<SimTime> period, SimTime since) {
    burst_period_ = period;
    burst_since_ = since;
  }
  // Fault: a byte that appears on the line towards the host at `at` (or as
  // soon as the line is free after it), at the speed the host last sent at.
  void StrayByteAt(SimTime at, std::uint8_t byte) { strays_.push_back({at, byte}); }
  // Fault: the resident firmware answers WriteSerialNumber with a refusal
  // and keeps the number it has.
  void SetRefuseSerialNumber(bool refuse) { firmware_.SetRefuseSerialNumber(refuse); }
  // Runs `action` just before the host's byte with this index (counted on
  // the wire to the unit from 0) goes out, for a fault that starts or ends
  // in the middle of an exchange. One action is pending at a time (an empty
  // one clears it); it may set the next one.
  using HostByteAction = std::function<void(SimUnit&, SimTime now)>;
  void AtHostByte(std::uint64_t index, HostByteAction action) {
    host_byte_index_ = index;
    host_byte_action_ = std::move(action);
  }

  // UnitPower, driven by the cable.
  void PowerOff(SimTime now) override;
  void PowerOn(bool bootstrap, SimTime now) override;

  Result<void> SaveState() const;

 private:
  explicit SimUnit(const UnitOptions& options);
  Result<void> LoadState();
  void InstallDefaultImage();

  UnitOptions options_;
  Eeprom eeprom_;
  UnitSettings settings_;
  ResidentFirmware firmware_;
  Cable cable_;
  std::unique_ptr<BootstrapTarget> bootstrap_;
  UnitMode mode_ = UnitMode::kOff;
  SimTime started_at_{0};
  bool mute_ = false;
  bool persist_ = false;
  std::optional<SimTime> power_loss_at_;
  std::uint64_t host_byte_index_ = 0;
  HostByteAction host_byte_action_;
  HostWriteWatch host_write_watch_;
  std::optional<SimTime> burst_period_;
  SimTime burst_since_{0};
  struct Stray {
    SimTime at;
    std::uint8_t byte;
  };
  std::vector<Stray> strays_;
  std::uint32_t host_baud_ = 1200;
};

}  // namespace orv::sim
