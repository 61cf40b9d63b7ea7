#pragma once
// The shell's built-in window and event commands, as the interface uses them.

#include <functional>

#include "core/dispatcher.h"
#include "shell/events.h"

namespace zoziz {

class MainWindow;

void registerWindowCommands(Dispatcher& d, const std::function<MainWindow*()>& window, EventListeners& listeners);

}  // namespace zoziz
