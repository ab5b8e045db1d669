// The marked input of a POSIX terminal driver, with the byte sequences the
// kernel delivers for a framing error, a break and a received 0xFF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/marked_input.h"

namespace orv::serial {
namespace {

// What came out, one letter per item: the byte in hex, E(xx) for a line
// error on byte xx, B for a break.
std::string Parse(MarkedInput& input, const std::vector<std::uint8_t>& raw) {
  std::string out;
  char text[8];
  for (auto byte : raw) {
    const MarkedItem item = input.Take(byte);
    switch (item.kind) {
      case MarkedItem::Kind::kNone:
        break;
      case MarkedItem::Kind::kByte:
        std::snprintf(text, sizeof text, "%02X ", item.byte);
        out += text;
        break;
      case MarkedItem::Kind::kLineError:
        std::snprintf(text, sizeof text, "E%02X ", item.byte);
        out += text;
        break;
      case MarkedItem::Kind::kBreak:
        out += "B ";
        break;
    }
  }
  return out;
}

TEST(MarkedInput, TurnsTheDriversMarksBackIntoBytesAndLineErrors) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> raw;
    std::string items;
  };
  const Case cases[] = {
      {"plain bytes", {0x01, 0x07, 0x00, 0x7F, 0xFE}, "01 07 00 7F FE "},
      {"a received 0xFF is doubled", {0x01, 0xFF, 0xFF, 0x02}, "01 FF 02 "},
      {"two received 0xFF", {0xFF, 0xFF, 0xFF, 0xFF}, "FF FF "},
      {"framing error on 0x55", {0x01, 0xFF, 0x00, 0x55, 0x02}, "01 E55 02 "},
      {"framing error on 0xFF", {0xFF, 0x00, 0xFF}, "EFF "},
      {"break", {0x06, 0xFF, 0x00, 0x00, 0x07}, "06 B 07 "},
      {"break then 0xFF", {0xFF, 0x00, 0x00, 0xFF, 0xFF}, "B FF "},
      {"a mark the driver never sends", {0xFF, 0x41, 0x42}, "E41 42 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MarkedInput input;
    EXPECT_EQ(Parse(input, c.raw), c.items);
    EXPECT_FALSE(input.InMark());
  }
}

TEST(MarkedInput, AMarkSplitAcrossReadsIsKeptAndAPurgeForgetsIt) {
  MarkedInput input;
  EXPECT_EQ(Parse(input, {0x10, 0xFF}), "10 ");
  EXPECT_TRUE(input.InMark());
  EXPECT_EQ(Parse(input, {0x00}), "");
  EXPECT_EQ(Parse(input, {0x00, 0x11}), "B 11 ");

  // The rest of the mark went with the purged queue: the next 0x00 is data.
  EXPECT_EQ(Parse(input, {0xFF}), "");
  input.Reset();
  EXPECT_EQ(Parse(input, {0x00, 0x12}), "00 12 ");
}

}  // namespace
}  // namespace orv::serial
