#pragma once
// The unit's end of a pseudo-terminal: the host opens the terminal by the
// name linked at LINK, as it would open a serial port, and sets its speed;
// the unit reads and writes the other end. The terminal is held open here
// too, so that the line stays up while no host has it open.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace orv::unit_tool {

class PtyLine {
 public:
  // Makes the terminal (raw, 1200 baud 8N1) and links its name at `link`;
  // an existing link is replaced, any other file is left alone.
  static Result<std::unique_ptr<PtyLine>> Open(const std::filesystem::path& link);
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& terminal() const { return terminal_; }
  const std::filesystem::path& link() const { return link_; }

  // The speed the host set the terminal to; nothing for a speed that is not
  // one of the standard rates.
  std::optional<std::uint32_t> Speed() const;
  // What the host has written so far, without waiting.
  std::vector<std::uint8_t> Read();
  // To the host; what the terminal cannot take now is lost, as on a line
  // nobody reads.
  void Write(std::span<const std::uint8_t> bytes);

 private:
  PtyLine(int master, int held, std::string terminal, std::filesystem::path link)
      : master_(master), held_(held), terminal_(std::move(terminal)), link_(std::move(link)) {}

  int master_;
  int held_;  // the terminal's own end, held open
  std::string terminal_;
  std::filesystem::path link_;
};

}  // namespace orv::unit_tool
