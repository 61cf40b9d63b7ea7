#pragma once
// A dispatcher beside a Qt event loop, for tests of the shell parts that answer through it.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/dispatcher.h"
#include "core/lanes.h"

namespace zoziz {

class DispatcherFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "shell_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  Lanes lanes{1};
  CommandContext ctx{lanes, [](int) {}};
  WorkQueue tasks{1};
  Dispatcher d{{}, ctx, tasks};
};

}  // namespace zoziz
