// The single-instance rule of the system's platform services on Windows. The
// window of a starting copy has no title yet, so only the slot itself can
// keep a second copy out during the first copy's start-up.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/platform_services.h"

namespace orv {
namespace {

// A title of this test process's own, so that tests running side by side
// and a real copy of the program never meet.
std::string TestTitle(std::string_view what) {
  return "Orvena Loader " + std::string(what) + " " + std::to_string(::GetCurrentProcessId());
}

TEST(InstanceSlot, HeldFromTheClaimUntilTheCopyEnds) {
  const std::string title = TestTitle("held");
  auto first = MakeSystemPlatformServices();
  ASSERT_TRUE(first->ClaimInstanceSlot(title));
  // No window carries the title: the claim alone keeps the next start out.
  ASSERT_EQ(::FindWindowA(nullptr, title.c_str()), nullptr);
  EXPECT_TRUE(first->ClaimInstanceSlot(title));  // asking again is no second copy

  auto second = MakeSystemPlatformServices();
  EXPECT_FALSE(second->ClaimInstanceSlot(title));
  EXPECT_FALSE(second->ClaimInstanceSlot(title));
  EXPECT_TRUE(MakeSystemPlatformServices()->ClaimInstanceSlot(TestTitle("other")));

  first.reset();
  EXPECT_TRUE(second->ClaimInstanceSlot(title));
}

// A title is free text; a backslash in it must not make the name unusable.
TEST(InstanceSlot, TitleWithABackslash) {
  const std::string title = TestTitle("a\\b");
  auto first = MakeSystemPlatformServices();
  auto second = MakeSystemPlatformServices();
  EXPECT_TRUE(first->ClaimInstanceSlot(title));
  EXPECT_FALSE(second->ClaimInstanceSlot(title));
}

}  // namespace
}  // namespace orv
