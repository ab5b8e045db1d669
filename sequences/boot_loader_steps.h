#pragma once
// The steps a load, a read and a compare of a unit share on their way
// through our boot-loader: the operator's prompts, the download, the contact
// and what it learns of the unit, reading memory a page at a time, and the
// restart into the unit's own firmware. Internal to the sequences.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/firmware_file.h"
#include "sequences/load_steps.h"
#include "sequences/unit_identity.h"

namespace orv::load_steps {

// The bootstrap runs fetch their texts into 512 characters.
inline constexpr std::size_t kBootstrapTextCapacity = 512;
// The wait after a command to the boot-loader that is tested once: contact
// probe, unlock-address block, target check, version.
inline constexpr milliseconds kCommandReply{100};
// The polls for a whole identify reply from the unit's own firmware.
inline constexpr int kIdentifyPolls = 200;

// Boot-loader commands: raw bytes, no frame.
namespace boot_loader {
inline constexpr std::uint8_t kCommand = 0x01;
inline constexpr std::uint8_t kWriteBlock = 0x00;
inline constexpr std::uint8_t kMemoryTest = 0x01;
inline constexpr std::uint8_t kSetPage = 0x02;
inline constexpr std::uint8_t kReadByte = 0x03;
inline constexpr std::uint8_t kSpeedChange = 0xFF;
}  // namespace boot_loader

inline std::string BootstrapText(LoadContext& c, int id) {
  return c.Text(id, kBootstrapTextCapacity);
}

// The processor setting names one of the two boot-loaders, and its image
// holds every byte that is sent.
bool BootLoaderUsable(const LoadContext& c);
// The unit into bootstrap mode with the boot-loader running: the prompts
// when no adapter is in use, then the download; stops where AbortRequested
// is set.
void StartBootLoader(LoadContext& c);
// Without a loader adapter the operator starts the unit in bootstrap mode by
// hand; a Cancel sets AbortRequested.
void AssistedPrompts(LoadContext& c);
// Text 464, when no adapter is in use.
void ShowContactFailure(LoadContext& c);
// Resets the unit into bootstrap mode, sends the boot-loader and checks its
// echo.
void Download(LoadContext& c);
// Switches the boot-loader and the line to 9600 baud and checks that the
// boot-loader answers.
void SpeedChangeAndProbe(LoadContext& c);
// The memory test at 0x6000: a central unit has writable memory there, a
// delegate unit has none. None when the answer is neither; nothing (and the
// run failed) when none came.
std::optional<FirmwareKind> TargetCheck(LoadContext& c);
// The firmware version the unit holds at 0xFFD4 (high byte) and 0xFFD5.
std::optional<std::uint16_t> ReadTargetVersion(LoadContext& c);
// Reads count bytes from first on, all within first's page, in one write:
// a set page, then a read byte command for each. Nothing when the replies
// did not all come.
std::optional<std::vector<std::uint8_t>> ReadPageBytes(LoadContext& c, std::uint16_t first,
                                                       std::size_t count);
// The same for a run that never gives the boot-loader its unlock addresses
// (a read or compare), which keeps it from programming anything, and so
// that a byte lost on the line cannot lead it astray:
//   - a lost command byte could make a write block of a command whose
//     parameter is 0x00, and a first write block whose byte 0 is not 0x00
//     would hand the boot-loader unlock addresses: a filler 0x00 (ignored
//     between commands) follows each such parameter and becomes that byte 0;
//   - a lost page byte would take the next command's 0x01 for the page, the
//     boot-loader's own RAM, where a memory test made of the next commands
//     would overwrite its code: the page byte is sent twice, and the copy
//     takes the place of one lost;
//   - the request ends with a look at the boot-loader itself: the contact
//     byte at 0x0000 and its UnlockAddress1, which must still read unset.
struct UnarmedRead {
  std::optional<std::vector<std::uint8_t>> bytes;  // none when the replies did not all come
  // The boot-loader took unlock addresses or no longer answers as the one
  // sent: nothing more may go to it.
  bool astray = false;
};
UnarmedRead ReadPageBytesUnarmed(LoadContext& c, std::uint16_t first, std::size_t count);
// Power-cycles the unit (adapter) or asks the operator to (restartByHand,
// without one) so that its own firmware runs again.
void Restart(LoadContext& c, int restartByHand);
// Asks the restarted unit's firmware who it is.
std::optional<UnitIdentity> IdentifyRestartedUnit(LoadContext& c);

}  // namespace orv::load_steps
