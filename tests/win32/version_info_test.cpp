#include "core/version_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace orv {
namespace {

// The test program carries the same version resource as every program linked
// with the core, so what it reads here is what the about box shows.
TEST(VersionResource, EntriesMatchTheBuiltInValues) {
  VersionInfo read = ReadVersionInfo();
  VersionInfo built = BuiltInVersionInfo();
  EXPECT_EQ(read.fileVersion, "1.3.1.2");
  EXPECT_EQ(read.fileVersion, built.fileVersion);
  EXPECT_EQ(read.productVersion, built.productVersion);
  EXPECT_EQ(read.productName, built.productName);
  EXPECT_EQ(read.companyName, built.companyName);
  EXPECT_EQ(read.fileDescription, built.fileDescription);
  // The copyright sign survives the resource compiler and UTF-16.
  EXPECT_EQ(read.legalCopyright, built.legalCopyright);
  EXPECT_NE(read.legalCopyright.find("\xC2\xA9"), std::string::npos);
}

TEST(VersionResource, FixedFileVersionAgreesWithTheText) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  void* value = nullptr;
  UINT bytes = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &bytes));
  ASSERT_GE(bytes, sizeof(VS_FIXEDFILEINFO));
  auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 3u);
  EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 2u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
}

}  // namespace
}  // namespace orv
