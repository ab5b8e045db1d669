// The two boot-loaders, emulated on the unit boards, driven by a host that
// speaks the boot-loader's commands in simulated time, for what the whole
// loads in tests/sequences cannot reach: a write into the on-chip EEPROM, a
// damaged byte inside a block, a stuck cell, a page write too slow for the
// byte-load window. Whole loads run the real sequence there.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "loader/boot_loader.h"
#include "sim/board.h"
#include "sim/sim_unit.h"

namespace orv::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

class BootstrapHost {
 public:
  BootstrapHost(std::string_view name, unsigned loader_size) : loader_size_(loader_size) {
    auto unit = SimUnit::Create(*ParseUnitName(name));
    EXPECT_TRUE(unit);
    unit_ = std::move(unit).value();
    image_ = *FindBootLoaderResource(BootLoaderResourceName(loader_size));
  }
  // With a boot-loader image of the test's own instead of the program's.
  BootstrapHost(std::string_view name, Bytes loader_image)
      : BootstrapHost(name, static_cast<unsigned>(kLargeLoaderSize)) {
    own_image_ = std::move(loader_image);
    image_ = own_image_;
  }

  void Sleep(SimTime t) {
    now_ += t;
    unit_->AdvanceTo(now_);
  }
  void Send(const Bytes& bytes) {
    for (std::uint8_t b : bytes) unit_->HostTransmit(b, baud_, now_);
    now_ = std::max(now_, unit_->cable().to_unit().free_at());
  }
  Bytes Take() {
    Bytes got;
    while (auto b = unit_->HostReceive(now_))
      if (SameSpeed(b->baud, baud_) && !b->framing_error) got.push_back(b->byte);
    return got;
  }
  // Polls every 20 ms until `count` bytes have come or the polls run out.
  Bytes Await(std::size_t count, int polls) {
    Bytes got;
    for (int i = 0; i < polls && got.size() < count; ++i) {
      Sleep(milliseconds{20});
      Bytes more = Take();
      got.insert(got.end(), more.begin(), more.end());
    }
    return got;
  }

  // Power on in bootstrap mode, download, speed change, contact probe.
  void StartLoader() {
    unit_->SetDtr(true, now_);
    unit_->SetRts(true, now_);
    Sleep(milliseconds{1024});
    unit_->SetDtr(false, now_);
    baud_ = 1200;
    Sleep(milliseconds{1024});
    Send(BootLoaderWireBytes(image_, loader_size_));
    auto echo = BootLoaderEchoBytes(image_, loader_size_);
    ASSERT_EQ(Await(echo.size(), 200), Bytes(echo.begin(), echo.end()));
    // The E series ends the download after four idle characters (33 ms at
    // 1200 baud); a speed change sent sooner would be taken as the last two
    // bytes of the 512.
    Sleep(milliseconds{40});
    Send({0x01, 0xFF});
    Sleep(milliseconds{200});
    baud_ = 9600;
    Send({0x01, 0x02, 0x00, 0x01, 0x03, 0x00});
    Sleep(milliseconds{100});
    ASSERT_EQ(Take(), Bytes{*BootLoaderContactByte(image_)});
  }
  void SendUnlockBlock() {
    Bytes block{0x01, 0x00};
    if (unit_->kind() == UnitKind::kCentral)
      block.insert(block.end(), {0xAA, 0xAA, 0xD5, 0x55});
    else
      block.insert(block.end(), {0xEA, 0xAA, 0xF5, 0x55});
    block.resize(2 + BootLoaderBlockSize(loader_size_), 0x00);
    Send(block);
    Sleep(milliseconds{100});
    ASSERT_EQ(Take(), Bytes{0x06});
  }
  // Writes the bytes block by block from `load` on, lead-in blocks and the
  // protected range as the bootstrap load has them; false when a block is
  // not acknowledged.
  bool Program(const Bytes& image, std::uint32_t load, bool protect) {
    const unsigned block = BootLoaderBlockSize(loader_size_);
    std::size_t position = 0, remaining = image.size();
    unsigned lead_in = (load & 0xFF) / block;
    bool readdress = false;
    Send({0x01, 0x02, static_cast<std::uint8_t>(load >> 8)});
    while (remaining > 0) {
      std::size_t n = std::min<std::size_t>(remaining, block);
      auto a = static_cast<std::uint16_t>(image.size() - remaining + load);
      bool skip = (a >= 0xB600 && a <= 0xB7FF) || (a < 0xB600 && a + n > 0xB600);
      if (protect && skip) {
        if (lead_in == 0) {
          remaining -= n;
          position += n;
        } else {
          --lead_in;
        }
        readdress = true;
        continue;
      }
      if (readdress) Send({0x01, 0x02, static_cast<std::uint8_t>(a >> 8)});
      readdress = false;
      Take();
      Bytes request{0x01, 0x00};
      request.insert(request.end(), image.begin() + position, image.begin() + position + n);
      Send(request);
      if (lead_in == 0) {
        remaining -= n;
        position += n;
      } else {
        --lead_in;
      }
      if (Await(1, 50) != Bytes{0x06}) return false;
    }
    return true;
  }

  SimUnit& unit() { return *unit_; }
  void set_baud(std::uint32_t b) { baud_ = b; }

 private:
  std::unique_ptr<SimUnit> unit_;
  std::span<const std::uint8_t> image_;
  Bytes own_image_;
  unsigned loader_size_;
  std::uint32_t baud_ = 9600;
  SimTime now_{0};
};

TEST(BootLoaderOnBoard, WriteIntoTheOnChipEepromNeverCompletes) {
  BootstrapHost host("sim:central,cpu=E1", 512);
  ASSERT_NO_FATAL_FAILURE(host.StartLoader());
  ASSERT_NO_FATAL_FAILURE(host.SendUnlockBlock());
  EXPECT_FALSE(host.Program(Bytes(64, 0x12), 0xB600, false));
}

TEST(BootLoaderOnBoard, BlockWithAReceptionErrorNeedsAFurtherGoodByte) {
  for (unsigned loader_size : {256u, 512u}) {
    BootstrapHost host("sim:delegate,cpu=E1", loader_size);
    ASSERT_NO_FATAL_FAILURE(host.StartLoader());
    ASSERT_NO_FATAL_FAILURE(host.SendUnlockBlock());
    const unsigned block = BootLoaderBlockSize(loader_size);
    LineFaults faults;
    faults.noise_at = {host.unit().cable().to_unit().sent() + 5 + 5};  // data byte 5
    host.unit().cable().to_unit().SetFaults(faults);
    Bytes request{0x01, 0x02, 0xE2, 0x01, 0x00};
    for (unsigned i = 0; i < block; ++i) request.push_back(static_cast<std::uint8_t>(i));
    host.Send(request);
    EXPECT_EQ(host.Await(1, 10), Bytes{}) << loader_size;
    host.Send({0x77});
    EXPECT_EQ(host.Await(1, 50), Bytes{0x06}) << loader_size;
    const Bytes& e = host.unit().eeprom().contents();
    EXPECT_EQ(e[0x0200 + 4], 4);
    EXPECT_EQ(e[0x0200 + 5], 6);  // byte 5 was lost, the rest moved up
    EXPECT_EQ(e[0x0200 + block - 1], 0x77);
  }
}

TEST(BootLoaderOnBoard, StuckEepromCellLeavesTheBlockUnacknowledged) {
  BootstrapHost host("sim:delegate,cpu=E1,stuck-cell=0xE210", 512);
  ASSERT_NO_FATAL_FAILURE(host.StartLoader());
  ASSERT_NO_FATAL_FAILURE(host.SendUnlockBlock());
  EXPECT_FALSE(host.Program(Bytes(128, 0x00), 0xE200, false));
}

#ifdef ORV_SLOWED_LARGE_LOADER_IMAGE
// The same page write with a delay in its loop: after the first byte the
// device's byte-load window closes, the write cycle starts, and the later
// bytes of the page are lost. Its completion poll then never sees the last
// byte and the block is never acknowledged, as on a real unit.
TEST(BootLoaderOnBoard, PageWriteSlowerThanTheByteLoadWindowLosesAllButTheFirstByte) {
  std::ifstream file(ORV_SLOWED_LARGE_LOADER_IMAGE, std::ios::binary);
  ASSERT_TRUE(file) << ORV_SLOWED_LARGE_LOADER_IMAGE;
  Bytes slowed{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  BootstrapHost host("sim:delegate,cpu=E0,firmware=none", std::move(slowed));
  ASSERT_NO_FATAL_FAILURE(host.StartLoader());
  ASSERT_NO_FATAL_FAILURE(host.SendUnlockBlock());
  Bytes page(64);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(0x40 + i);
  EXPECT_FALSE(host.Program(page, 0xE200, false));
  const Bytes& e = host.unit().eeprom().contents();
  EXPECT_EQ(e[0x0200], 0x40);
  EXPECT_EQ(Bytes(e.begin() + 0x0201, e.begin() + 0x0240), Bytes(63, 0xFF));
}
#endif

}  // namespace
}  // namespace orv::sim
