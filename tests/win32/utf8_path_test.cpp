// Paths given as UTF-8 text reach the right file on Windows, where a narrow
// path would be read in the ANSI code page.
#include <gtest/gtest.h>

#include "core/firmware_builder.h"
#include "core/firmware_file.h"
#include "core/utf8_path.h"
#include "core/win32/wide_text.h"
#include "tests/win32/non_ascii_folder.h"

namespace orv {
namespace {

using test::NonAsciiFolder;

std::vector<std::uint8_t> DelegateFile() {
  auto file = MakeFirmwareFile({FirmwareKind::Delegate, 210, 0xE180, std::nullopt, std::nullopt});
  EXPECT_TRUE(file.ok());
  return file.ok() ? *file : std::vector<std::uint8_t>{};
}

TEST(Utf8Path, ConvertsBothWaysWithoutLoss) {
  const std::string utf8 =
      "C:\\Users\\Bj\xC3\xB6rn\\H\xC3\xA4mtade filer\\\xC5\x81\xC3\xB3"
      "d\xC5\xBA.BIN";
  const std::filesystem::path path = PathFromUtf8(utf8);
  EXPECT_EQ(path.native(), L"C:\\Users\\Bj\u00F6rn\\H\u00E4mtade filer\\\u0141\u00F3d\u017A.BIN");
  EXPECT_EQ(PathToUtf8(path), utf8);
  EXPECT_EQ(PathToUtf8(path.filename()),
            "\xC5\x81\xC3\xB3"
            "d\xC5\xBA.BIN");
}

// The window and orvload give the core the path as UTF-8 text.
TEST(Utf8Path, FirmwareFileUnderNonAsciiFoldersIsWrittenReadAndSelected) {
  NonAsciiFolder folder(L"write");
  ASSERT_TRUE(folder.created());
  const std::wstring wide = folder.File(L"\u0141\u00F3d\u017A.BIN");
  const std::string utf8 = WideToUtf8(wide);

  const auto bytes = DelegateFile();
  ASSERT_TRUE(WriteImageFile(utf8, bytes).ok());
  EXPECT_TRUE(NonAsciiFolder::Exists(wide));

  const FirmwareFileResult read = ReadFirmwareFile(utf8);
  ASSERT_TRUE(read.ok()) << DescribeFault(read.fault());
  EXPECT_EQ(read.image().FirmwareVersion(), 210);

  FirmwareSelection selection;
  EXPECT_EQ(selection.Select(utf8), std::nullopt);
  EXPECT_EQ(selection.Kind(), FirmwareKind::Delegate);
  EXPECT_EQ(PathToUtf8(selection.SourceFilePath()), utf8);
}

}  // namespace
}  // namespace orv
