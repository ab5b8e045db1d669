#include "core/string_table_image.h"

#include <gtest/gtest.h>

#include "core/string_source.h"
#include "core/utf16.h"

namespace orv {
namespace {

const std::map<int, std::u16string> kTexts = {{0, u"first of block 0"},
                                              {15, u"last of block 0"},
                                              {16, u"first of block 1"},
                                              {311, u"- Delegatenhet"},
                                              {312, u""},
                                              {0xFFFF, u"highest id"},
                                              {1000, u"\U0001F600 pair"}};

std::vector<std::uint8_t> Image() {
  return BuildStringTableImage(kTexts, 1053).value();
}

TEST(StringTableImage, FindsEveryTextAcrossBlocksAndNothingElse) {
  const auto bytes = Image();
  auto image = StringTableImage::Open(bytes);
  ASSERT_TRUE(image.ok()) << image.error().message;
  EXPECT_EQ(image->languageTag(), 1053);
  for (const auto& [id, text] : kTexts) EXPECT_EQ(image->Find(id), text) << id;
  for (int id : {1, 14, 17, 310, 313, 999, 1001, -1, 0x10000})
    EXPECT_EQ(image->Find(id), u"") << id;
}

TEST(StringTableImage, FollowsTheResourceBlockLayout) {
  const auto bytes = Image();
  // Five blocks: 0, 1, 19 (311/312), 62 (1000), 4095 (0xFFFF); 312 is empty but shares 311's block.
  ASSERT_EQ(bytes[12], 5);
  const std::size_t firstBlock = bytes[20] | (bytes[21] << 8);
  EXPECT_EQ(firstBlock, kStringTableHeaderBytes + 5 * 8);
  // Entry 0 of block 0: length 16, then "f" as UTF-16LE.
  EXPECT_EQ(bytes[firstBlock], 16);
  EXPECT_EQ(bytes[firstBlock + 1], 0);
  EXPECT_EQ(bytes[firstBlock + 2], 'f');
  EXPECT_EQ(bytes[firstBlock + 3], 0);
  // Entry 1 (id 1, no text) follows at once with length 0.
  EXPECT_EQ(bytes[firstBlock + 2 + 32], 0);
  EXPECT_EQ(bytes[firstBlock + 3 + 32], 0);
}

TEST(StringTableImage, RefusesDamagedImagesWithoutReadingPastThem) {
  const auto good = Image();
  struct Case {
    const char* what;
    std::size_t at;  // byte to change, or the size to cut to when value < 0
    int value;
  };
  const Case cases[] = {
      {"cut by one byte", good.size() - 1, -1},
      {"header only", kStringTableHeaderBytes - 1, -1},
      {"bad magic", 0, 'X'},
      {"unknown layout", 4, 2},
      {"size beyond the data", 9, 0xFF},
      {"block count beyond the directory", 13, 0xFF},
      {"directory out of order", 16, 0x7F},
      {"block offset past the end", 23, 0x7F},
      {"last entry longer than the data", good.size() - 22, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good;
    if (c.value < 0)
      bytes.resize(c.at);
    else
      bytes[c.at] = static_cast<std::uint8_t>(c.value);
    // Copy into an exact-size buffer so a read past it is caught by the sanitizer.
    std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_FALSE(StringTableImage::Open({exact.get(), bytes.size()}).ok());
  }
}

TEST(StringTableImage, BuildRefusesIdsAndTextsOutsideTheFormat) {
  EXPECT_FALSE(BuildStringTableImage({{0x10000, u"x"}}, 0).ok());
  EXPECT_FALSE(BuildStringTableImage({{-1, u"x"}}, 0).ok());
  EXPECT_FALSE(BuildStringTableImage({{1, std::u16string(0x10000, u'a')}}, 0).ok());
}

TEST(CutToCapacity, KeepsCapacityMinusOneUnitsAndNeverHalfAPair) {
  const std::u16string text = u"H\u00e4lsa\U0001F600!";  // the emoji is two units
  struct Case {
    std::size_t capacity;
    std::u16string_view expected;
  };
  const Case cases[] = {{0, u""},
                        {1, u""},
                        {2, u"H"},
                        {3, u"H\u00e4"},
                        {6, u"H\u00e4lsa"},
                        {7, u"H\u00e4lsa"},  // would end in a high surrogate
                        {8, u"H\u00e4lsa\U0001F600"},
                        {9, text},
                        {100, text}};
  for (const Case& c : cases) EXPECT_EQ(CutToCapacity(text, c.capacity), c.expected) << c.capacity;
}

TEST(Utf16, RoundTripsAndRejectsMalformedUtf8) {
  const std::string text = "Åtgärd \xF0\x9F\x98\x80 klar";
  auto units = Utf8ToUtf16(text);
  ASSERT_TRUE(units.ok());
  EXPECT_EQ(units->size(), 14u);
  EXPECT_EQ(Utf16ToUtf8(*units), text);
  for (const char* bad :
       {"\xC3", "\xC3\x28", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(Utf8ToUtf16(bad).ok()) << bad;
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"), "a\xEF\xBF\xBD");  // a lone surrogate shows as U+FFFD
}

TEST(TextSource, EscapesRoundTripAndBadLinesNameTheirLine) {
  const TextTable table = {{10, "OK"}, {348, "two\r\nlines"}, {5, "back\\slash\ttab"}};
  const std::string written = FormatTextSource(table);
  EXPECT_EQ(written, "5\tback\\\\slash\\ttab\n10\tOK\n348\ttwo\\r\\nlines\n");
  auto read = ParseTextSource(written);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, table);

  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {{"10\tOK\n11 Cancel\n", "line 2: no tab"},
                        {"10\tOK\n10\tAgain\n", "line 2: id 10 appears twice"},
                        {"x\tOK\n", "line 1: 'x' is not a number"},
                        {"65536\tOK\n", "line 1: '65536' is not a number"},
                        {"10\tbad \\q escape\n", "line 1: unknown escape \\q"},
                        {"10\tends in \\", "line 1: a backslash ends the text"}};
  for (const Case& c : cases) {
    auto parsed = ParseTextSource(c.source);
    ASSERT_FALSE(parsed.ok()) << c.source;
    EXPECT_NE(parsed.error().message.find(c.expected), std::string::npos) << parsed.error().message;
  }
}

}  // namespace
}  // namespace orv
