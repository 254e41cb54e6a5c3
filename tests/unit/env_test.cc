#include "core/env.h"

#include <gtest/gtest.h>

#include "support.h"

namespace kelvor::env {
namespace {

TEST(Get, GivesOnlyASetValueThatIsText) {
  test::EnvGuard guard({{"KELVOR_T", "qiymat"}, {"KELVOR_T_BAD", "a\xFF"}, {"KELVOR_T_NONE", {}}});
  EXPECT_EQ(get("KELVOR_T"), "qiymat");
  EXPECT_EQ(get("KELVOR_T_BAD"), std::nullopt);
  EXPECT_EQ(get("KELVOR_T_NONE"), std::nullopt);
  // Cut at the NUL, the name would be KELVOR_T's.
  EXPECT_EQ(get(std::string("KELVOR_T\0_X", 11)), std::nullopt);
}

}  // namespace
}  // namespace kelvor::env
