#include "core/firmware_builder.h"

#include <algorithm>
#include <string>

namespace orv {

std::uint8_t TestPatternByte(std::uint32_t address) {
  return static_cast<std::uint8_t>((address & 0xFF) * 7 + (address >> 8) * 13 + 0x5A);
}

Result<std::vector<std::uint8_t>> MakeFirmwareFile(const FirmwareRecipe& recipe) {
  if (recipe.kind == FirmwareKind::None) return Error{"no firmware kind given"};
  // The version word must lie inside the image.
  if (recipe.loadAddress < kLowestLoadAddress || recipe.loadAddress > kFirmwareVersionAddress) {
    return Error{"the load address must lie between 0x8000 and 0xFFD4"};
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
    for (std::uint32_t a = std::max(kOnChipEepromFirst, recipe.loadAddress); a <= kOnChipEepromLast;
         ++a) {
      memory[a - recipe.loadAddress] = 0xFF;
    }
  }
  const std::uint32_t versionAt = kFirmwareVersionAddress - recipe.loadAddress;
  memory[versionAt] = static_cast<std::uint8_t>(recipe.version >> 8);
  memory[versionAt + 1] = static_cast<std::uint8_t>(recipe.version & 0xFF);

  const std::string_view typeCode =
      recipe.kind == FirmwareKind::Central ? kCentralTypeCode : kDelegateTypeCode;
  return BuildImageFile(recipe.loadAddress, kDefaultReservedText, typeCode, memory);
}

}  // namespace orv
