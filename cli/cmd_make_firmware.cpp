// orvload make-firmware: writes a valid firmware file for tests and
// demonstrations.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "core/firmware_builder.h"
#include "core/utf8_path.h"

namespace orv::cli {
namespace {

struct FirmwareOptions {
  std::string kind;
  std::string version;
  std::string loadAddress;
  std::string fill;
  std::string content;
  std::string out;
};

bool ParseNumber(const std::string& text, unsigned long max, unsigned long& value) {
  try {
    std::size_t used = 0;
    value = std::stoul(text, &used, 0);
    return used == text.size() && value <= max;
  } catch (const std::exception&) {
    return false;
  }
}

int MakeFirmware(const FirmwareOptions& options) {
  FirmwareRecipe recipe;
  recipe.kind = options.kind == "central" ? FirmwareKind::Central : FirmwareKind::Delegate;

  double version = 0;
  try {
    std::size_t used = 0;
    version = std::stod(options.version, &used);
    if (used != options.version.size()) version = -1;
  } catch (const std::exception&) {
    version = -1;
  }
  const double hundredths = std::round(version * 100);
  if (!(hundredths >= 0 && hundredths <= 0xFFFF)) {
    std::fprintf(stderr, "make-firmware: version %s is not between 0.00 and 655.35\n",
                 options.version.c_str());
    return 2;
  }
  recipe.version = static_cast<std::uint16_t>(hundredths);

  unsigned long number = 0;
  if (!ParseNumber(options.loadAddress, 0xFFFF, number)) {
    std::fprintf(stderr, "make-firmware: bad load address %s\n", options.loadAddress.c_str());
    return 2;
  }
  recipe.loadAddress = static_cast<std::uint32_t>(number);
  if (!options.fill.empty()) {
    if (!ParseNumber(options.fill, 0xFF, number)) {
      std::fprintf(stderr, "make-firmware: bad fill byte %s\n", options.fill.c_str());
      return 2;
    }
    recipe.fill = static_cast<std::uint8_t>(number);
  }
  if (!options.content.empty()) {
    std::ifstream in(PathFromUtf8(options.content), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "make-firmware: cannot read %s\n", options.content.c_str());
      return 1;
    }
    recipe.content.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  const auto file = MakeFirmwareFile(recipe);
  if (!file) {
    std::fprintf(stderr, "make-firmware: %s\n", file.error().message.c_str());
    return 2;
  }
  if (auto written = WriteImageFile(options.out, *file); !written) {
    std::fprintf(stderr, "make-firmware: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void AddMakeFirmwareCommand(CLI::App& root, Invocation& run) {
  auto options = std::make_shared<FirmwareOptions>();
  CLI::App* command = root.add_subcommand(
      "make-firmware",
      "Write a valid firmware file; without --fill or --content the memory holds a test "
      "pattern derived from each byte's address");
  command->add_option("--kind", options->kind, "delegate or central")
      ->required()
      ->check(CLI::IsMember({"delegate", "central"}));
  command->add_option("--version", options->version, "firmware version, e.g. 2.10")->required();
  command->add_option("--load-address", options->loadAddress, "first target address, e.g. 0xE180")
      ->required();
  auto* fill = command->add_option("--fill", options->fill, "fill every byte with BYTE");
  command->add_option("--content", options->content, "memory content from the load address on")
      ->excludes(fill);
  command->add_option("OUT", options->out, "file to write (*.BIN)")->required();
  command->callback([options, &run] { run.exitStatus = MakeFirmware(*options); });
}

}  // namespace orv::cli
