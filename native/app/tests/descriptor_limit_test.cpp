#include "app/descriptor_limit.h"

#include <gtest/gtest.h>

namespace {

struct RestoredLimit {
  rlimit was{};
  RestoredLimit() { ::getrlimit(RLIMIT_NOFILE, &was); }
  ~RestoredLimit() { ::setrlimit(RLIMIT_NOFILE, &was); }
};

TEST(DescriptorLimit, TheSoftLimitRisesToTheHardOne) {
  RestoredLimit restore;
  rlimit low = restore.was;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(zoziz::raiseDescriptorLimit(), restore.was.rlim_max);
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, restore.was.rlim_max);
  EXPECT_EQ(now.rlim_max, restore.was.rlim_max);
}

}  // namespace
