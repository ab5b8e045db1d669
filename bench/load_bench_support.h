#pragma once
// What the load benchmarks share: an operator who agrees to everything, and
// their inputs (the English texts and a delegate firmware file).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/firmware_file.h"
#include "core/language_library.h"
#include "core/message_flags.h"
#include "sequences/run_host.h"
#include "sim/unit_firmware.h"

namespace orv::bench {

// Agrees to every question; as the units have a loader adapter, nobody is
// asked to touch one.
class AgreeingOperator : public RunHost {
 public:
  explicit AgreeingOperator(Clock& clock = SteadyClock()) : RunHost(clock) {}
  Answer Ask(std::string_view, unsigned flags) override {
    const unsigned buttons = flags & 0xF;
    return buttons == message_flags::kYesNo || buttons == message_flags::kYesNoCancel ? Answer::Yes
                                                                                      : Answer::Ok;
  }
  void ShowStatusLine(std::string_view text) override { lastStatus = std::string(text); }
  void ShowStatusWindow(std::string_view) override {}
  void HideStatusWindow() override {}
  void ProcessEvents() override {}
  void SetRunControls(bool, std::string_view) override {}
  bool ResetParametersChecked() override { return false; }

  std::string lastStatus;
};

struct LoadInputs {
  std::unique_ptr<LanguageLibrary> texts;
  FirmwareImage image;
};

// The English library and a delegate firmware file of version 2.10 at
// loadAddress, written into dir and read back as the program reads it.
// Nothing, after saying why on standard error, when either fails.
inline std::optional<LoadInputs> PrepareLoadInputs(const std::filesystem::path& dir,
                                                   std::uint32_t loadAddress) {
  auto library = LoadLanguageLibrary(LanguageLibraryFileName("english"));
  if (!library.ok()) {
    std::fprintf(stderr, "language library: %s\n", library.error().message.c_str());
    return std::nullopt;
  }
  const auto path = dir / "delegate.BIN";
  if (!sim::WriteFirmwareFile(path.string(), sim::UnitKind::kDelegate, 210, loadAddress).ok()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return std::nullopt;
  }
  auto read = ReadFirmwareFile(path);
  if (!read.ok()) {
    std::fprintf(stderr, "cannot read back %s\n", path.c_str());
    return std::nullopt;
  }
  return LoadInputs{std::move(library).value(), std::move(read).image()};
}

}  // namespace orv::bench
