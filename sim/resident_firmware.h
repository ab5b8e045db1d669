#pragma once
// The resident firmware of a unit, modelled in C++ rather than emulated:
// the part of it the host can see, its answers to unit frames. It reads its
// own version from the external EEPROM and stays silent when the EEPROM
// holds no runnable image, as a real unit does.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_time.h"
#include "sim/unit_firmware.h"

namespace orv::sim {

// What a unit keeps in its non-volatile settings besides the EEPROM image.
struct UnitSettings {
  std::uint32_t serial_number = 0;  // 24 bits, the address field of Identify
  std::uint8_t data_channel = 0;    // central: 0 = 5.61 MHz, 1 = 5.32 MHz
  bool unlocked = false;            // central: takes effect at the next restart
  int parameter_resets = 0;         // how many ResetParameters the unit carried out
  // Central: the delegate firmware it hands to its delegate units (image
  // bytes of its memory model, no CheckWord); empty when it holds none.
  std::vector<std::uint8_t> delegate_image;
  int identify_length = 16;  // 11, 13 or 16 bytes
};

class ResidentFirmware {
 public:
  // Bytes further apart than this end a frame being collected.
  static constexpr SimTime kFrameGap = std::chrono::milliseconds{50};

  ResidentFirmware(UnitKind kind, UnitSettings& settings) : kind_(kind), settings_(settings) {}

  // With the self-check the firmware refuses to start on an image whose sum
  // is wrong; without it, it runs whatever the EEPROM holds.
  void SetSelfCheck(bool on) { self_check_ = on; }
  // A unit that refuses its number answers WriteSerialNumber with another
  // status than the acknowledgement and keeps the number it has.
  void SetRefuseSerialNumber(bool refuse) { refuse_serial_ = refuse; }

  // The unit starts normally: the firmware runs only if the EEPROM image
  // (whose first byte sits at eeprom_base on the bus) checks out, or, without
  // the self-check, if its reset vector is not erased.
  void Start(const std::vector<std::uint8_t>* eeprom, std::uint32_t eeprom_base);
  void Stop() { running_ = false; }
  bool running() const { return running_; }

  // One received byte; returns the reply frame to transmit, if the byte
  // completed a request that has one.
  std::vector<std::uint8_t> OnByte(std::uint8_t byte, SimTime now);

  // Builds a frame with address and data, check byte included.
  static std::vector<std::uint8_t> Frame(std::uint32_t address,
                                         const std::vector<std::uint8_t>& data);

 private:
  std::vector<std::uint8_t> Handle(const std::vector<std::uint8_t>& data);
  std::vector<std::uint8_t> FirmwareBlock(const std::vector<std::uint8_t>& data);
  std::uint16_t OwnVersion() const;
  std::uint16_t HeldDelegateVersion() const;

  UnitKind kind_;
  UnitSettings& settings_;
  const std::vector<std::uint8_t>* eeprom_ = nullptr;
  std::uint32_t eeprom_base_ = 0;
  bool running_ = false;
  bool self_check_ = true;
  bool refuse_serial_ = false;

  std::vector<std::uint8_t> frame_;
  SimTime last_byte_{0};

  // Direct transfer of delegate firmware in progress.
  bool transfer_open_ = false;
  std::vector<std::uint8_t> incoming_;
  std::vector<bool> blocks_seen_;
};

}  // namespace orv::sim
