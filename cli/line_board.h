#pragma once
// What a production line shows while its ports load. On a terminal a table
// that redraws in place, one row per port: port, unit type, serial number,
// phase, per cent, bytes/s and outcome; the ports' own lines (questions,
// refusals, numbers given) go above it. Without a terminal, plain lines led
// by their port. Safe to use from every port's thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "sequences/run_host.h"

namespace orv::cli {

class LineBoard {
 public:
  struct Style {
    bool table = false;      // standard output is a terminal that takes cursor movements
    bool json = false;       // the human lines go to standard error
    std::size_t width = 80;  // the terminal's, for the table
  };
  LineBoard(const std::vector<std::string>& ports, std::string unitType, Style style);

  void Phase(std::size_t row, LoadPhase phase);
  void Progress(std::size_t row, unsigned percent, long bytesPerSecond);
  void SerialNumber(std::size_t row, std::uint32_t number);
  void Ended(std::size_t row, int code, std::string_view text);
  // A status text of the port's: a line of its own without the table.
  void Status(std::size_t row, std::string_view text);
  // A line of the port's for the person at the terminal.
  void Say(std::size_t row, std::string_view text);
  // A line on standard error.
  void Complain(std::string_view text);
  // Said once, whichever port says it first.
  void SayOnce(std::string_view text);
  // While a question waits for its answer the table stays as it is.
  void HoldForQuestion(bool holding);
  // The table once more, whole, as the line ends.
  void Finish();

 private:
  struct Row {
    std::string port;
    std::string serial = "-";
    std::string phase;
    std::string percent;
    std::string rate;
    std::string outcome;
  };
  using Lock = std::unique_lock<std::mutex>;

  // A line above the table (the table drawn again below it).
  void Print(Lock&, std::FILE* to, std::string_view text);
  void Changed(Lock&, bool now);
  void Erase();
  void Draw();
  std::string Fit(std::string line) const;

  std::mutex mutex_;
  std::vector<Row> rows_;
  const std::string unitType_;
  const Style style_;
  std::size_t portWidth_ = 4;
  std::size_t drawnLines_ = 0;
  bool holding_ = false;
  bool saidOnce_ = false;
  Clock::Instant lastDraw_{};
};

}  // namespace orv::cli
