#include "sim/resident_firmware.h"

#include <gtest/gtest.h>

#include "sim/unit_firmware.h"

namespace orv::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

Bytes Request(const Bytes& data) {
  return ResidentFirmware::Frame(0, data);
}

Bytes EepromWith(std::uint16_t version, std::uint32_t load, std::size_t size) {
  Bytes eeprom(size, 0xFF);
  Bytes image = BuildFirmwareImage(version, load);
  std::copy(image.begin(), image.end(), eeprom.begin() + (load - (0x10000 - size)));
  return eeprom;
}

class Unit {
 public:
  Unit(UnitKind kind, Bytes eeprom, bool selfCheck = true)
      : eeprom_(std::move(eeprom)), fw_(kind, settings) {
    if (kind == UnitKind::kCentral) settings.delegate_image = BuildFirmwareImage(110, 0xE180);
    fw_.SetSelfCheck(selfCheck);
    fw_.Start(&eeprom_, static_cast<std::uint32_t>(0x10000 - eeprom_.size()));
  }
  // Sends the bytes one byte time apart at 9600 baud and returns what the
  // unit answers to them.
  Bytes Send(const Bytes& bytes) {
    Bytes reply;
    for (std::uint8_t b : bytes) {
      now_ += std::chrono::microseconds{1042};
      Bytes r = fw_.OnByte(b, now_);
      reply.insert(reply.end(), r.begin(), r.end());
    }
    return reply;
  }
  void Pause(SimTime t) { now_ += t; }
  bool running() const { return fw_.running(); }

  UnitSettings settings;

 private:
  Bytes eeprom_;
  ResidentFirmware fw_;
  SimTime now_{0};
};

Unit Central() {
  return Unit(UnitKind::kCentral, EepromWith(210, 0x8000, 0x8000));
}
Unit Delegate() {
  return Unit(UnitKind::kDelegate, EepromWith(200, 0xE180, 0x2000));
}

const Bytes kAck = {0x01, 0x07, 0x00, 0x00, 0x00, 0x02, 0xF5};

TEST(UnitFrame, EncodesWithTheInvertedSum) {
  EXPECT_EQ(Request({0x05}), (Bytes{0x01, 0x07, 0x00, 0x00, 0x00, 0x05, 0xF2}));
  EXPECT_EQ(Request({0x25}), (Bytes{0x01, 0x07, 0x00, 0x00, 0x00, 0x25, 0xD2}));
  EXPECT_EQ(Request({0x54, 0x01}), (Bytes{0x01, 0x08, 0x00, 0x00, 0x00, 0x54, 0x01, 0xA1}));
}

TEST(ResidentFirmware, IdentifyCarriesSerialVersionTypeAndHeldVersionInTheConfiguredLength) {
  for (int length : {11, 13, 16}) {
    Unit unit = Central();
    unit.settings.serial_number = 0x0004D2;
    unit.settings.identify_length = length;
    Bytes reply = unit.Send(Request({0x05}));
    ASSERT_EQ(reply.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(reply[1], length);
    EXPECT_EQ((Bytes{reply[2], reply[3], reply[4]}), (Bytes{0x00, 0x04, 0xD2}));
    EXPECT_EQ(reply[6] << 8 | reply[7], 210);  // data bytes 1 and 2
    EXPECT_EQ(reply[8], 1);                    // data byte 3: central unit
    if (length > 11) {
      EXPECT_EQ(reply[10] << 8 | reply[11], 110);  // data bytes 5 and 6
    }
    std::uint8_t sum = 0;
    for (std::uint8_t b : reply) sum = static_cast<std::uint8_t>(sum + b);
    EXPECT_EQ(static_cast<std::uint8_t>(sum + 1), 0) << length;
  }
  Unit delegate = Delegate();
  Bytes reply = delegate.Send(Request({0x05}));
  ASSERT_EQ(reply.size(), 16u);
  EXPECT_EQ(reply[6] << 8 | reply[7], 200);
  EXPECT_EQ(reply[8], 2);
}

TEST(ResidentFirmware, ChangingCommandsAreAcknowledgedAndTakeEffect) {
  Unit unit = Central();
  EXPECT_EQ(unit.Send(Request({0x00, 0x00, 0x03, 0xE8})), kAck);
  EXPECT_EQ(unit.settings.serial_number, 1000u);
  EXPECT_EQ(unit.Send(Request({0x54, 0x01})), kAck);
  EXPECT_EQ(unit.Send(Request({0x53})), ResidentFirmware::Frame(0, {0x53, 0x01}));
  EXPECT_EQ(unit.Send(Request({0x54, 0x02})), Bytes{});  // no such channel
  EXPECT_EQ(unit.Send(Request({0x25})), kAck);
  EXPECT_TRUE(unit.settings.unlocked);
  EXPECT_EQ(unit.Send(Request({0x24})), kAck);
  EXPECT_EQ(unit.settings.parameter_resets, 1);
  EXPECT_TRUE(unit.settings.delegate_image.empty());
  Bytes identify = unit.Send(Request({0x05}));
  EXPECT_EQ(identify[10] << 8 | identify[11], 0);
}

TEST(ResidentFirmware, DelegateAnswersOnlyItsOwnCommands) {
  Unit unit = Delegate();
  for (const Bytes& central_only : {Bytes{0x25}, Bytes{0x53}, Bytes{0x54, 0x00}})
    EXPECT_EQ(unit.Send(Request(central_only)), Bytes{}) << int(central_only[0]);
  EXPECT_EQ(unit.Send(Request({0x24})), kAck);
  EXPECT_EQ(unit.Send(Request({0x00, 0x00, 0x00, 0x7B})), kAck);
  EXPECT_EQ(unit.settings.serial_number, 123u);
}

TEST(ResidentFirmware, DamagedFramesAreIgnoredAndGarbageBeforeAFrameSkipped) {
  Unit unit = Central();
  Bytes bad = Request({0x05});
  bad.back() ^= 0x01;
  EXPECT_EQ(unit.Send(bad), Bytes{});
  EXPECT_EQ(unit.Send({0x55, 0xAA}).size(), 0u);
  EXPECT_EQ(unit.Send(Request({0x25})), kAck);
  // A frame broken off by a pause is dropped; the next one is answered.
  Bytes identify = Request({0x05});
  unit.Send(Bytes(identify.begin(), identify.begin() + 3));
  unit.Pause(milliseconds{100});
  EXPECT_EQ(unit.Send(identify).size(), 16u);
}

TEST(ResidentFirmware, DamagedImageStaysSilent) {
  for (UnitKind kind : {UnitKind::kCentral, UnitKind::kDelegate}) {
    bool central = kind == UnitKind::kCentral;
    Bytes eeprom = central ? EepromWith(210, 0x8000, 0x8000) : EepromWith(200, 0xE300, 0x2000);
    eeprom[0x1234] ^= 0x10;
    Unit unit(kind, eeprom);
    EXPECT_FALSE(unit.running());
    EXPECT_EQ(unit.Send(Request({0x05})), Bytes{});
    EXPECT_EQ(unit.Send(Request({0x24})), Bytes{});
  }
  Unit erased(UnitKind::kDelegate, Bytes(0x2000, 0xFF));
  EXPECT_EQ(erased.Send(Request({0x05})), Bytes{});
}

TEST(ResidentFirmware, WithoutTheSelfCheckAnyImageRunsWhoseResetVectorIsProgrammed) {
  Bytes eeprom = EepromWith(200, 0xE300, 0x2000);
  eeprom[0x1234] ^= 0x10;
  eeprom[0x1FD4 + 1] = 0x07;  // the version word, damaged as well
  Unit damaged(UnitKind::kDelegate, eeprom, false);
  EXPECT_TRUE(damaged.running());
  const Bytes reply = damaged.Send(Request({0x05}));
  ASSERT_EQ(reply.size(), 16u);
  EXPECT_EQ(reply[6], 0x00);  // version 0x0007, as the cells hold it
  EXPECT_EQ(reply[7], 0x07);

  // Erased reset vector: nothing to start, whatever the rest holds.
  eeprom[0x1FFE] = eeprom[0x1FFF] = 0xFF;
  Unit noVector(UnitKind::kDelegate, eeprom, false);
  EXPECT_FALSE(noVector.running());
  EXPECT_EQ(noVector.Send(Request({0x05})), Bytes{});
  Unit erased(UnitKind::kDelegate, Bytes(0x2000, 0xFF), false);
  EXPECT_FALSE(erased.running());
}

// The host's direct transfer: start marker, 16-byte blocks of image and
// CheckWord (the last one padded with what the block before left), verify.
std::vector<Bytes> TransferRequests(const Bytes& image_and_check) {
  std::vector<Bytes> requests;
  Bytes data(19, 0);
  data[0] = 0x0A;
  data[1] = data[2] = 0xFF;
  requests.push_back(Request(data));
  for (std::size_t offset = 0; offset < image_and_check.size(); offset += 16) {
    data[1] = static_cast<std::uint8_t>(offset >> 8);
    data[2] = static_cast<std::uint8_t>(offset);
    std::size_t n = std::min<std::size_t>(16, image_and_check.size() - offset);
    std::copy_n(image_and_check.begin() + offset, n, data.begin() + 3);
    requests.push_back(Request(data));
  }
  data[1] = 0xFF;
  data[2] = 0xFE;
  requests.push_back(Request(data));
  return requests;
}

Bytes DelegateFileImage(std::uint16_t version) {
  Bytes file = FirmwareFileBytes(UnitKind::kDelegate, BuildFirmwareImage(version, 0xE180), 0xE180);
  return Bytes(file.begin() + 26, file.end());
}

TEST(ResidentFirmware, DirectTransferReplacesHeldFirmwareOnlyAfterAGoodVerify) {
  struct Case {
    const char* name;
    std::size_t damaged_request;  // 0: none
    std::size_t skipped_request;  // 0: none
    bool replaced;
    // The block of request 200 erased (all 0xFF, the CheckWord made to fit):
    // missing, it leaves the sum as it was, and only the count of blocks
    // seen can tell.
    bool erasedBlock = false;
  };
  for (Case c : {Case{"good", 0, 0, true}, Case{"damaged block", 100, 0, false},
                 Case{"missing block", 0, 200, false}, Case{"erased block", 0, 0, true, true},
                 Case{"missing erased block", 0, 200, false, true}}) {
    Unit unit = Central();
    Bytes image = DelegateFileImage(120);
    if (c.erasedBlock) {
      const std::size_t model = image.size() - 2;
      std::fill_n(image.begin() + 199 * 16, 16, 0xFF);
      const auto check = static_cast<std::uint16_t>(~WordSum(image.data(), model));
      image[model] = static_cast<std::uint8_t>(check >> 8);
      image[model + 1] = static_cast<std::uint8_t>(check);
    }
    auto requests = TransferRequests(image);
    ASSERT_EQ(requests.size(), 491u);
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
      if (i == c.skipped_request && i != 0) continue;
      Bytes r = requests[i];
      if (i == c.damaged_request && i != 0) {
        r[10] ^= 0x01;
        r.back() = 0;
        std::uint8_t sum = 0;
        for (std::size_t k = 0; k + 1 < r.size(); ++k) sum = static_cast<std::uint8_t>(sum + r[k]);
        r.back() = static_cast<std::uint8_t>(~sum);
      }
      ASSERT_EQ(unit.Send(r), kAck) << c.name << " request " << i;
    }
    EXPECT_EQ(unit.Send(requests.back()), c.replaced ? kAck : Bytes{}) << c.name;
    Bytes identify = unit.Send(Request({0x05}));
    EXPECT_EQ(identify[10] << 8 | identify[11], c.replaced ? 120 : 110) << c.name;
  }
}

TEST(ResidentFirmware, BlocksWithoutAStartAreNotAcknowledged) {
  Unit unit = Central();
  auto requests = TransferRequests(DelegateFileImage(120));
  EXPECT_EQ(unit.Send(requests[1]), Bytes{});
  EXPECT_EQ(unit.Send(requests.back()), Bytes{});
}

}  // namespace
}  // namespace orv::sim
