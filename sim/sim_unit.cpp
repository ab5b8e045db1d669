#include "sim/sim_unit.h"

#include "sim/board.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orv::sim {
namespace {

constexpr std::string_view kStateMagic = "orv-sim-unit 1";

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0xF]);
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> FromHex(const std::string& text) {
  if (text.size() % 2) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return bytes;
}

}  // namespace

SimUnit::SimUnit(const UnitOptions& options)
    : options_(options),
      eeprom_(options.kind == UnitKind::kCentral ? 0x8000 : 0x2000, options.write_cycle),
      firmware_(options.kind, settings_),
      cable_(options.cable, *this, options.seed) {
  settings_.serial_number = options.serial_number;
  settings_.data_channel = options.data_channel;
  settings_.identify_length = options.identify_length;
  if (options.kind == UnitKind::kCentral && options.held_version)
    settings_.delegate_image = BuildFirmwareImage(*options.held_version, kDelegateLoadLarge);
  mute_ = options.faults.mute;
  power_loss_at_ = options.faults.power_loss_at;
  if (options.faults.stuck_cell) eeprom_.SetStuckCell(*options.faults.stuck_cell - eeprom_base());
  if (options.faults.weak_cell)
    eeprom_.SetWeakCell(options.faults.weak_cell->address - eeprom_base(),
                        options.faults.weak_cell->mask);
  firmware_.SetSelfCheck(options.self_check);
  firmware_.SetRefuseSerialNumber(options.faults.refuse_serial);
  cable_.to_unit().SetFaults(options.faults.to_unit);
  cable_.to_host().SetFaults(options.faults.to_host);
}

SimUnit::~SimUnit() {
  if (persist_) (void)SaveState();
}

void SimUnit::InstallDefaultImage() {
  if (options_.image == ImageState::kNone) return;
  std::uint32_t load = kind() == UnitKind::kCentral ? kCentralLoad : kDelegateLoadLarge;
  auto image = BuildFirmwareImage(options_.EffectiveVersion(), load);
  if (options_.image == ImageState::kDamaged) image[image.size() / 3] ^= 0x01;
  if (options_.image == ImageState::kForeign)
    image = BuildForeignFirmwareImage(options_.EffectiveVersion(), load);
  eeprom_.SetContents(load - eeprom_base(), image);
}

Result<std::unique_ptr<SimUnit>> SimUnit::Create(const UnitOptions& options) {
  std::unique_ptr<SimUnit> unit(new SimUnit(options));
  unit->SetBootstrapTarget(std::make_unique<Board>(options.kind, options.cpu, unit->eeprom_));
  if (!options.state_file.empty() && std::filesystem::exists(options.state_file)) {
    if (auto loaded = unit->LoadState(); !loaded) return loaded.error();
  } else {
    unit->InstallDefaultImage();
  }
  // Only a unit that came up whole writes its state back; a refused file stays as it was.
  unit->persist_ = !options.state_file.empty();
  // A unit on a plain cable is already switched on; the adapter powers it by RTS.
  if (options.cable == CableKind::kNullModem) unit->PowerOn(false, SimTime{0});
  return unit;
}

void SimUnit::PowerOff(SimTime /*now*/) {
  mode_ = UnitMode::kOff;
  firmware_.Stop();
  eeprom_.PowerLoss();
  cable_.to_unit().Clear();
}

void SimUnit::PowerOn(bool bootstrap, SimTime now) {
  if (mode_ != UnitMode::kOff) return;
  started_at_ = now;
  if (bootstrap) {
    mode_ = UnitMode::kBootstrap;
    if (bootstrap_) bootstrap_->Reset(now);
  } else {
    mode_ = UnitMode::kStarting;
  }
}

void SimUnit::HostWrite(std::span<const std::uint8_t> bytes, std::uint32_t baud, SimTime now) {
  if (bytes.empty()) return;
  AdvanceTo(now);
  if (host_write_watch_) host_write_watch_(*this, bytes, baud, now);
  for (std::uint8_t b : bytes) HostTransmit(b, baud, now);
}

void SimUnit::HostTransmit(std::uint8_t byte, std::uint32_t baud, SimTime now) {
  AdvanceTo(now);
  host_baud_ = baud;
  if (host_byte_action_ && cable_.to_unit().sent() >= host_byte_index_) {
    HostByteAction action = std::move(host_byte_action_);
    host_byte_action_ = nullptr;
    action(*this, now);
    AdvanceTo(now);  // a power loss the action set comes before the byte
  }
  cable_.to_unit().Transmit(byte, baud, now);
  // The chip's receiver samples the character itself, so it gets it at once.
  if (mode_ == UnitMode::kBootstrap && bootstrap_)
    while (auto b = cable_.to_unit().TakeNext()) bootstrap_->Receive(*b);
}

std::optional<WireByte> SimUnit::HostReceive(SimTime now) {
  AdvanceTo(now);
  SimTime handed = now;
  if (burst_period_ && burst_period_->count() > 0 && now >= burst_since_)
    handed = burst_since_ + (now - burst_since_) / *burst_period_ * *burst_period_;
  return cable_.to_host().Receive(handed);
}

std::optional<SimTime> SimUnit::NextEvent() const {
  if (mode_ == UnitMode::kStarting) return started_at_ + kStartTime;
  return cable_.to_unit().NextArrival();
}

void SimUnit::AdvanceTo(SimTime now) {
  if (power_loss_at_ && now >= *power_loss_at_) {
    // Bytes that arrived before the supply failed were still handled.
    SimTime at = *power_loss_at_;
    power_loss_at_.reset();
    AdvanceTo(at);
    PowerOff(at);
  }
  // Stray bytes due by now, each as soon as the line is free after its moment.
  for (auto it = strays_.begin(); it != strays_.end();) {
    if (it->at > now) {
      ++it;
      continue;
    }
    cable_.to_host().Transmit(it->byte, host_baud_, it->at);
    it = strays_.erase(it);
  }
  if (mode_ == UnitMode::kStarting && now >= started_at_ + kStartTime) {
    mode_ = UnitMode::kNormal;
    firmware_.Start(&eeprom_.contents(), eeprom_base());
  }
  Wire& in = cable_.to_unit();
  while (auto b = in.Receive(now)) {
    if (b->arrival < started_at_) continue;
    if (mode_ == UnitMode::kBootstrap) {
      if (bootstrap_) bootstrap_->Receive(*b);
      continue;
    }
    if (!answering() || b->framing_error || !SameSpeed(b->baud, kFirmwareBaud)) continue;
    auto reply = firmware_.OnByte(b->byte, b->arrival);
    SimTime at = b->arrival + kReplyDelay;
    for (std::uint8_t r : reply) cable_.to_host().Transmit(r, kFirmwareBaud, at);
  }
  if (mode_ == UnitMode::kBootstrap && bootstrap_) bootstrap_->RunUntil(now, cable_.to_host());
}

Result<void> SimUnit::SaveState() const {
  std::ofstream out(options_.state_file, std::ios::trunc);
  out << kStateMagic << '\n'
      << "kind=" << (kind() == UnitKind::kCentral ? "central" : "delegate") << '\n'
      << "serial=" << settings_.serial_number << '\n'
      << "channel=" << int(settings_.data_channel) << '\n'
      << "unlocked=" << int(settings_.unlocked) << '\n'
      << "resets=" << settings_.parameter_resets << '\n'
      << "identify=" << settings_.identify_length << '\n'
      << "held=" << Hex(settings_.delegate_image) << '\n'
      << "eeprom=" << Hex(eeprom_.contents()) << '\n';
  if (!out) return Error{"cannot write unit state '" + options_.state_file + "'"};
  return {};
}

Result<void> SimUnit::LoadState() {
  std::ifstream in(options_.state_file);
  std::string line;
  auto bad = [&] { return Error{"unit state '" + options_.state_file + "' is damaged"}; };
  if (!std::getline(in, line) || line != kStateMagic) return bad();
  std::map<std::string, std::string> values;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) return bad();
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::string kind_name = kind() == UnitKind::kCentral ? "central" : "delegate";
  if (values["kind"] != kind_name)
    return Error{"unit state '" + options_.state_file + "' belongs to a " + values["kind"] +
                 " unit"};
  auto eeprom = FromHex(values["eeprom"]);
  auto held = FromHex(values["held"]);
  if (!eeprom || eeprom->size() != eeprom_.size() || !held) return bad();
  try {
    settings_.serial_number = static_cast<std::uint32_t>(std::stoul(values["serial"])) & 0xFFFFFF;
    settings_.data_channel = static_cast<std::uint8_t>(std::stoi(values["channel"]) & 1);
    settings_.unlocked = std::stoi(values["unlocked"]) != 0;
    settings_.parameter_resets = std::stoi(values["resets"]);
    settings_.identify_length = std::stoi(values["identify"]);
  } catch (const std::exception&) {
    return bad();
  }
  settings_.delegate_image = std::move(*held);
  eeprom_.SetContents(0, *eeprom);
  return {};
}

}  // namespace orv::sim
