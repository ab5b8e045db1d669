#pragma once
// The operator of the load benchmarks: agrees to every question and, as the
// units have a loader adapter, is never asked to touch one.
#include <string>
#include <string_view>

#include "core/message_flags.h"
#include "sequences/run_host.h"

namespace orv::bench {

class AgreeingOperator : public RunHost {
 public:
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

}  // namespace orv::bench
