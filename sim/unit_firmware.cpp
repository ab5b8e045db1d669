#include "sim/unit_firmware.h"

#include <cstring>
#include <fstream>

namespace orv::sim {
namespace {

constexpr std::uint32_t kTopOfMemory = 0x10000;
constexpr std::uint32_t kOnChipEepromFirst = 0xB600;
constexpr std::uint32_t kOnChipEepromEnd = 0xB800;

void PutWord(std::vector<std::uint8_t>& image, std::size_t at, std::uint16_t word) {
  image[at] = static_cast<std::uint8_t>(word >> 8);
  image[at + 1] = static_cast<std::uint8_t>(word & 0xFF);
}

}  // namespace

std::uint16_t WordSum(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i + 1 < count; i += 2)
    sum = static_cast<std::uint16_t>(sum + (bytes[i] << 8 | bytes[i + 1]));
  return sum;
}

std::vector<std::uint8_t> BuildFirmwareImage(std::uint16_t version, std::uint32_t load_address) {
  std::vector<std::uint8_t> image(kTopOfMemory - load_address);
  for (std::size_t i = 0; i < image.size(); ++i) {
    std::uint32_t address = load_address + static_cast<std::uint32_t>(i);
    bool on_chip = address >= kOnChipEepromFirst && address < kOnChipEepromEnd;
    image[i] = on_chip ? 0xFF : static_cast<std::uint8_t>((address * 7 + (address >> 8)) ^ version);
  }
  PutWord(image, kVersionAddress - load_address, version);
  PutWord(image, 0xFFFE - load_address, static_cast<std::uint16_t>(load_address));
  PutWord(image, kCompensationAddress - load_address, 0);
  std::uint16_t sum = WordSum(image.data(), image.size());
  PutWord(image, kCompensationAddress - load_address, static_cast<std::uint16_t>(0xFFFF - sum));
  return image;
}

std::vector<std::uint8_t> FirmwareFileBytes(UnitKind kind, const std::vector<std::uint8_t>& image,
                                            std::uint32_t load_address) {
  std::vector<std::uint8_t> file(26, 0);
  std::uint32_t length = static_cast<std::uint32_t>(image.size() + 2);
  for (int i = 0; i < 4; ++i) {
    file[i] = static_cast<std::uint8_t>(load_address >> (8 * i));
    file[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  std::memcpy(&file[8], "SIMUNIT ", 8);
  std::memcpy(&file[17], kind == UnitKind::kCentral ? "60001540" : "60001530", 8);
  file.insert(file.end(), image.begin(), image.end());
  std::uint16_t check = static_cast<std::uint16_t>(~WordSum(image.data(), image.size()));
  file.push_back(static_cast<std::uint8_t>(check >> 8));
  file.push_back(static_cast<std::uint8_t>(check & 0xFF));
  return file;
}

Result<void> WriteFirmwareFile(const std::string& path, UnitKind kind, std::uint16_t version,
                               std::uint32_t load_address) {
  auto bytes = FirmwareFileBytes(kind, BuildFirmwareImage(version, load_address), load_address);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) return Error{"cannot write firmware file '" + path + "'"};
  return {};
}

std::optional<std::uint16_t> RunnableFirmwareVersion(UnitKind kind,
                                                     const std::vector<std::uint8_t>& eeprom,
                                                     std::uint32_t eeprom_base) {
  std::vector<std::uint32_t> candidates;
  if (kind == UnitKind::kCentral)
    candidates = {kCentralLoad};
  else
    candidates = {kDelegateLoadSmall, kDelegateLoadLarge};
  if (eeprom_base + eeprom.size() != kTopOfMemory) return std::nullopt;
  for (std::uint32_t load : candidates) {
    if (load < eeprom_base) continue;
    const std::uint8_t* image = eeprom.data() + (load - eeprom_base);
    if (WordSum(image, kTopOfMemory - load) != 0xFFFF) continue;
    std::size_t at = kVersionAddress - eeprom_base;
    return static_cast<std::uint16_t>(eeprom[at] << 8 | eeprom[at + 1]);
  }
  return std::nullopt;
}

std::optional<std::size_t> DelegateModelFor(std::uint16_t central_version) {
  if (central_version >= 110) return 7808;
  if (central_version >= 94) return 7424;
  return std::nullopt;
}

}  // namespace orv::sim
