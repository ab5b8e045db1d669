// Any bytes as a received reply, and a data area of any size up to 32 bytes:
// the decoder must stay inside both and accept only frames that sum right.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serial/sercom.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t area_size = bytes[0] % 33;
  // Exactly sized heap copies, so that a read or write past either shows.
  const std::vector<std::uint8_t> received(bytes + 1, bytes + size);
  std::vector<std::uint8_t> area(area_size);
  std::uint32_t address = 0;
  std::size_t n = 0;
  const bool valid = orv::serial::DecodeUnitFrame(received, address, area, &n);
  if (!valid) return 0;
  const std::size_t length = received[1];
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) sum = static_cast<std::uint8_t>(sum + received[i]);
  if (received[0] != 0x01 || length < 6 || length > received.size() || n != length - 6 ||
      n > area_size || static_cast<std::uint8_t>(sum + 1) != 0 || address > 0xFFFFFF)
    std::abort();
  return 0;
}
