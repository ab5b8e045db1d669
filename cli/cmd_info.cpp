// orvload info FILE: what a firmware file holds, or which rule it breaks.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "core/firmware_file.h"
#include "core/text_format.h"

namespace orv::cli {
namespace {

const char* KindName(FirmwareKind kind) {
  switch (kind) {
    case FirmwareKind::Delegate:
      return "delegate firmware";
    case FirmwareKind::Central:
      return "central firmware";
    case FirmwareKind::None:
      break;
  }
  return "none";
}

int ShowInfo(const std::string& path) {
  const FirmwareFileResult result = ReadFirmwareFile(path);
  if (!result) {
    std::printf("%s: not a valid firmware file: %s\n", path.c_str(),
                std::string(DescribeFault(result.fault())).c_str());
    return 1;
  }
  const FirmwareImage& image = result.image();
  const std::uint32_t size = image.MemorySize();
  const unsigned check = image.bytes[size] << 8 | image.bytes[size + 1];
  std::printf("File:            %s\n", path.c_str());
  std::printf("LoadAddress:     0x%04X\n", static_cast<unsigned>(image.LoadAddress()));
  std::printf("MemorySize:      %u\n", static_cast<unsigned>(size));
  std::printf("Kind:            %s\n", KindName(image.kind));
  std::printf("FirmwareVersion: %s (%u)\n", VersionText(image.FirmwareVersion()).c_str(),
              static_cast<unsigned>(image.FirmwareVersion()));
  std::printf("CheckWord:       0x%04X, holds\n", check);
  return 0;
}

}  // namespace

void AddInfoCommand(CLI::App& root, Invocation& run) {
  auto path = std::make_shared<std::string>();
  CLI::App* command = root.add_subcommand("info", "Show what a firmware file holds");
  command->add_option("FILE", *path, "firmware file (*.BIN)")->required();
  command->callback([path, &run] { run.exitStatus = ShowInfo(*path); });
}

}  // namespace orv::cli
