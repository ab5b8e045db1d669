// The telnet and RFC 2217 stream of a network port: what the client sends,
// and what it makes of the server's bytes. No socket: bytes in, items out.
#include <gtest/gtest.h>

#include "serial/port_rfc2217.h"
#include "serial/rfc2217_stream.h"

namespace orv::serial::rfc2217 {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<LineItem> Line(ClientReceiver& r) {
  std::vector<LineItem> items(r.line().begin(), r.line().end());
  r.line().clear();
  return items;
}

Bytes Values(const std::vector<LineItem>& items) {
  Bytes out;
  for (const auto& i : items) out.push_back(i.byte);
  return out;
}

TEST(Rfc2217Sending, DoublesEvery0xFFInDataAndInCommandValues) {
  Bytes out;
  AppendData(out, Bytes{0x01, 0xFF, 0x02});
  EXPECT_EQ(out, (Bytes{0x01, 0xFF, 0xFF, 0x02}));
  out.clear();
  // 65535 baud: every byte of the value is 0xFF but the first.
  AppendCommand(out, Command::kSetBaudRate, BaudValue(65535));
  EXPECT_EQ(out, (Bytes{0xFF, 0xFA, 44, 1, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}));
  EXPECT_EQ(BaudFrom(BaudValue(115200)), 115200u);
  EXPECT_EQ(BaudFrom(Bytes{1, 2, 3}), 0u);
}

TEST(Rfc2217Receiving, TakesDataAnswersAndLineStateInTheirPlaces) {
  ClientReceiver r;
  // A doubled 0xFF, a NOP and a go-ahead between bytes, an answer to
  // SET-BAUDRATE whose value holds an escaped 0xFF, and a framing error
  // reported between two bytes.
  r.Take(Bytes{0x10, 0xFF, 0xFF, 0xFF, 241, 0x11, 0xFF, 249});
  r.Take(Bytes{0xFF, 0xFA, 44, 101, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0xFF, 0xF0});
  r.Take(Bytes{0x12, 0xFF, 0xFA, 44, 106, 0x08, 0xFF, 0xF0, 0x13});
  r.Take(Bytes{0xFF, 0xFA, 44, 106, 0x60, 0xFF, 0xF0});  // only "transmitter empty"
  const auto line = Line(r);
  ASSERT_EQ(line.size(), 6u);
  EXPECT_EQ(Values({line[0], line[1], line[2]}), (Bytes{0x10, 0xFF, 0x11}));
  EXPECT_EQ(line[3].byte, 0x12);
  EXPECT_EQ(line[4].kind, LineItem::Kind::kLineError);
  EXPECT_EQ(line[5].byte, 0x13);
  ASSERT_EQ(r.answers().size(), 1u);
  EXPECT_EQ(r.answers()[0].command, Command::kSetBaudRate);
  EXPECT_EQ(BaudFrom(r.answers()[0].value), 0xFF00u);
  EXPECT_TRUE(r.replies().empty());
}

TEST(Rfc2217Receiving, MarksABreakApartFromOtherDamage) {
  ClientReceiver r;
  r.Take(
      Bytes{0xFF, 0xFA, 44, 106, 0x10 | 0x08, 0xFF, 0xF0, 0xFF, 0xFA, 44, 106, 0x02, 0xFF, 0xF0});
  const auto line = Line(r);
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[0].kind, LineItem::Kind::kBreak);
  EXPECT_EQ(line[1].kind, LineItem::Kind::kLineError);  // an overrun
}

TEST(Rfc2217Receiving, ASubnegotiationCutShortByACommandIsDropped) {
  ClientReceiver r;
  // IAC SB COM-PORT 101 ... IAC WILL BINARY: the answer never ends; the
  // negotiation inside it still counts, and the data after it is data.
  r.Take(Bytes{0xFF, 0xFA, 44, 101, 0x00, 0xFF, 251, 0, 0x21});
  EXPECT_TRUE(r.answers().empty());
  EXPECT_EQ(r.Theirs(kBinary), OptionState::kYes);
  EXPECT_EQ(Values(Line(r)), Bytes{0x21});
}

TEST(Rfc2217Negotiation, AgreesWithASerialServerAndRefusesWhatItDoesNotSpeak) {
  ClientReceiver r;
  EXPECT_FALSE(r.NegotiationSettled());
  // A greeting as ser2net sends it: it will echo (refused), and agrees to
  // everything the client asked for.
  r.Take(Bytes{0xFF, 251,  3,   0xFF, 253,  3,   0xFF, 251,  1,   0xFF, 254,
               1,    0xFF, 253, 0,    0xFF, 251, 0,    0xFF, 253, 44});
  EXPECT_TRUE(r.NegotiationSettled());
  EXPECT_TRUE(r.SessionUsable());
  EXPECT_EQ(r.replies(), (Bytes{0xFF, 254, 1}));  // DONT ECHO, nothing else
  r.replies().clear();
  // Asked again, nothing is answered twice: no loop can start.
  r.Take(Bytes{0xFF, 251, 1, 0xFF, 253, 0, 0xFF, 253, 44, 0xFF, 253, 24, 0xFF, 253, 24});
  EXPECT_EQ(r.replies(), (Bytes{0xFF, 252, 24}));  // WONT TERMINAL-TYPE, once
}

TEST(Rfc2217Negotiation, AServerWithoutTheComPortOptionSettlesUnusable) {
  ClientReceiver r;
  r.Take(Bytes{0xFF, 253, 0, 0xFF, 251, 0, 0xFF, 254, 44});
  EXPECT_TRUE(r.NegotiationSettled());
  EXPECT_FALSE(r.SessionUsable());
  EXPECT_EQ(r.Ours(kComPortOption), OptionState::kRefused);
  EXPECT_TRUE(r.replies().empty());
}

TEST(Rfc2217Names, TakeAHostAndAPort) {
  EXPECT_EQ(ParseRfc2217Name("rfc2217://127.0.0.1:4001")->host, "127.0.0.1");
  EXPECT_EQ(ParseRfc2217Name("rfc2217://rack-3.lab:4001")->port, 4001);
  EXPECT_EQ(ParseRfc2217Name("rfc2217://[::1]:7000")->host, "::1");
  for (const char* bad : {"rfc2217://host", "rfc2217://:4001", "rfc2217://host:0",
                          "rfc2217://host:65536", "rfc2217://host:40x", "rfc2217://::1:7000",
                          "rfc2217://[::1]7000", "rfc2217://a b:1", "tcp://host:1"})
    EXPECT_FALSE(ParseRfc2217Name(bad)) << bad;
  EXPECT_EQ(OpenRfc2217Port("rfc2217://host", SteadyClock()).status.code, PortErrc::kInvalidName);
}

}  // namespace
}  // namespace orv::serial::rfc2217
