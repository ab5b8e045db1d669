#include "sequences/load_setup.h"

#include "sequences/text_ids.h"

namespace orv {

int RefusalTextId(LoadRefusal refusal) {
  return refusal == LoadRefusal::AdapterWithoutModemLines ? text::kAdapterNeedsModemLines : 0;
}

PreparedLoad SetUpLoad(const UnitLink& link, SettingsStore& settings, RunState& run,
                       const FirmwareImage& image, const ProgramSettings& program,
                       const LoadChoices& choices, const BootLoaderImages& images) {
  if (choices.adapterPresent && link.worker.PortOpen() && !link.worker.Capabilities().modem_lines) {
    return {std::nullopt, LoadRefusal::AdapterWithoutModemLines};
  }
  run.target = choices.target;
  return {
      LoadContext{link, settings, run, image,
                  BootLoader{program.loaderSize, images(program.loaderSize)}, program.protectEeprom,
                  choices.adapterPresent, choices.verifyAfterLoad, choices.backup},
      LoadRefusal::None};
}

}  // namespace orv
