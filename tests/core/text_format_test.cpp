// Filling the library's placeholders: versions read with a point under every
// locale, percent and serial numbers as printf would give them.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/text_format.h"
#include "tests/support/comma_locale.h"

namespace orv {
namespace {

TEST(TextFormatTest, VersionTextIsPrintfsWithAPoint) {
  const std::pair<std::uint16_t, const char*> cases[] = {
      {210, "2.10"}, {0, "0.00"}, {9, "0.09"}, {109, "1.09"}, {1234, "12.34"}, {65535, "655.35"}};
  for (const auto& [hundredths, expected] : cases) {
    EXPECT_EQ(VersionText(hundredths), expected) << hundredths;
    char printed[16];
    std::snprintf(printed, sizeof printed, "%3.2f", hundredths * 0.01);
    EXPECT_EQ(VersionText(hundredths), printed) << hundredths;
  }
}

TEST(TextFormatTest, VersionsKeepThePointUnderACommaLocale) {
  testing::CommaLocale swedish;
  ASSERT_TRUE(testing::CommaLocale::Active()) << "no locale with a decimal comma";
  char printed[16];
  std::snprintf(printed, sizeof printed, "%3.2f", 2.10);
  ASSERT_STREQ(printed, "2,10");  // the fault the formatting avoids
  EXPECT_EQ(VersionText(210), "2.10");
  EXPECT_EQ(FormatVersions("Målenheten har %3.2f, källfilen %3.2f. Skriva ändå?", 211, 109),
            "Målenheten har 2.11, källfilen 1.09. Skriva ändå?");
}

TEST(TextFormatTest, FillsOnlyTheExpectedConversions) {
  EXPECT_EQ(FormatPercent("%u%% done", 45), "45% done");
  EXPECT_EQ(FormatPercent("100% done", 45), "100% done");
  EXPECT_EQ(FormatSerialNumber("serial number %08lu", 1234), "serial number 00001234");
  // A stray conversion stands as written; nothing is read for it.
  EXPECT_EQ(FormatVersions("%s %3.2f %3.2f %d", 100, 200), "%s 1.00 2.00 %d");
  // A name fills its "%s" once; a name with a percent sign is not read again.
  EXPECT_EQ(FormatName("counter %s is used up, %s %d", "Delegate%sSerial"),
            "counter Delegate%sSerial is used up, %s %d");
  // orvload's lines: each "%s" in order, as many as given; a value is not read again.
  EXPECT_EQ(FormatStrings("%s/%s pages %s%% %d %s", {"3", "%s", "45"}), "3/%s pages 45% %d %s");
  EXPECT_EQ(FormatAddress("at 0x%04X %02X", 0xE1), "at 0x00E1 %02X");
}

}  // namespace
}  // namespace orv
