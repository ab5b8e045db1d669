// The boot-loader images as BINFILE resources of the program, against the
// image files the build made (the same files the Linux build compiles in).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "loader/boot_loader.h"

namespace orv {
namespace {

std::vector<std::uint8_t> ImageFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ResourceCase {
  const char* lookupName;
  const char* imageFile;
};

class BootLoaderResource : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(BootLoaderResource, FoundByNameInAnyCaseWithTheBuiltBytes) {
  const std::vector<std::uint8_t> expected = ImageFile(GetParam().imageFile);
  ASSERT_FALSE(expected.empty()) << GetParam().imageFile;
  auto found = FindBootLoaderResource(GetParam().lookupName);
  ASSERT_TRUE(found.has_value()) << GetParam().lookupName;
  EXPECT_EQ(std::vector<std::uint8_t>(found->begin(), found->end()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BootLoaderResource,
    ::testing::Values(ResourceCase{"small_loader", ORV_SMALL_LOADER_IMAGE_FILE},
                      ResourceCase{"SMALL_LOADER", ORV_SMALL_LOADER_IMAGE_FILE},
                      ResourceCase{"large_loader", ORV_LARGE_LOADER_IMAGE_FILE},
                      ResourceCase{"Large_Loader", ORV_LARGE_LOADER_IMAGE_FILE}));

TEST(BootLoaderResourceLookup, UnknownNameIsNotFound) {
  EXPECT_FALSE(FindBootLoaderResource("medium_loader").has_value());
}

}  // namespace
}  // namespace orv
