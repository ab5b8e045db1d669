#include "core/firmware_builder.h"

#include <algorithm>
#include <string>

namespace orv {

std::uint8_t TestPatternByte(std::uint32_t address) {
  return static_cast<std::uint8_t>((address & 0xFF) * 7 + (address >> 8) * 13 + 0x5A);
}

namespace {

// Makes the words of memory sum to 0xFFFF. Words start at the load address,
// so with an odd load address the compensation bytes fall into two words:
// $FFD2 is then the low byte of one and $FFD3 the high byte of the next.
void PutCompensationWord(std::vector<std::uint8_t>& memory, std::uint32_t loadAddress) {
  const std::uint32_t at = kCompensationWordAddress - loadAddress;
  memory[at] = 0;
  memory[at + 1] = 0;
  // ComputeCheckWord is the complement of the sum, so it is what is missing.
  const std::uint16_t missing = ComputeCheckWord(memory);
  const auto high = static_cast<std::uint8_t>(missing >> 8);
  const auto low = static_cast<std::uint8_t>(missing & 0xFF);
  const bool aligned = at % 2 == 0;
  memory[at] = aligned ? high : low;
  memory[at + 1] = aligned ? low : high;
}

}  // namespace

Result<std::vector<std::uint8_t>> MakeFirmwareMemory(const FirmwareRecipe& recipe) {
  if (recipe.kind == FirmwareKind::None) return Error{"no firmware kind given"};
  // The compensation and version words must lie inside the image.
  if (recipe.loadAddress < kLowestLoadAddress || recipe.loadAddress > kCompensationWordAddress) {
    return Error{"the load address must lie between 0x8000 and 0xFFD2"};
  }
  const std::uint32_t memorySize = kAddressSpaceEnd - recipe.loadAddress;
  const std::uint32_t imageLength = memorySize + 2;
  if (!PassesLengthRule(imageLength)) {
    return Error{"image length " + std::to_string(imageLength) +
                 " breaks the length rule: up to 8192 it must be 7426, 7810 or a multiple of 64"};
  }
  if (recipe.content && recipe.content->size() > memorySize) {
    return Error{"the content has " + std::to_string(recipe.content->size()) +
                 " bytes, more than the " + std::to_string(memorySize) + " the image holds"};
  }

  std::vector<std::uint8_t> memory(memorySize, 0xFF);
  if (recipe.content) {
    std::copy(recipe.content->begin(), recipe.content->end(), memory.begin());
  } else if (recipe.fill) {
    std::fill(memory.begin(), memory.end(), *recipe.fill);
  } else {
    for (std::uint32_t i = 0; i < memorySize; ++i)
      memory[i] = TestPatternByte(recipe.loadAddress + i);
  }
  if (recipe.kind == FirmwareKind::Central) {
    for (std::uint32_t a = std::max(kOnChipEepromFirst, recipe.loadAddress); a < kOnChipEepromEnd;
         ++a) {
      memory[a - recipe.loadAddress] = 0xFF;
    }
  }
  const std::uint32_t versionAt = kFirmwareVersionAddress - recipe.loadAddress;
  memory[versionAt] = static_cast<std::uint8_t>(recipe.version >> 8);
  memory[versionAt + 1] = static_cast<std::uint8_t>(recipe.version & 0xFF);
  PutCompensationWord(memory, recipe.loadAddress);
  return memory;
}

Result<std::vector<std::uint8_t>> MakeFirmwareFile(const FirmwareRecipe& recipe) {
  auto memory = MakeFirmwareMemory(recipe);
  if (!memory) return memory.error();
  return BuildFirmwareFile(recipe.kind, recipe.loadAddress, *memory);
}

}  // namespace orv
