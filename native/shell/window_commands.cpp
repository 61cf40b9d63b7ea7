#include "shell/window_commands.h"

#include "shell/main_window.h"
#include "shell/window_config.h"

namespace zoziz {

namespace {

MainWindow* windowFor(const Args& args, const std::function<MainWindow*()>& window) {
  const auto label = args.required<std::string>("label");
  MainWindow* w = label == config::kMainWindow ? window() : nullptr;
  if (!w) throw CommandError("window not found");
  return w;
}

}  // namespace

void registerWindowCommands(Dispatcher& d, const std::function<MainWindow*()>& window, EventListeners& listeners) {
  d.addBuiltin("plugin:window|destroy", [window](const Args& a, Reply r) {
    auto* w = windowFor(a, window);
    r.ok(nullptr);
    // After the answer is on its way: destroying the window ends the process.
    QMetaObject::invokeMethod(
        w, [w] { w->destroyWindow(); }, Qt::QueuedConnection);
  });
  d.addBuiltin("plugin:window|close", [window](const Args& a, Reply r) {
    auto* w = windowFor(a, window);
    r.ok(nullptr);
    QMetaObject::invokeMethod(
        w, [w] { w->close(); }, Qt::QueuedConnection);
  });
  d.addBuiltin("plugin:window|minimize", [window](const Args& a, Reply r) {
    windowFor(a, window)->showMinimized();
    r.ok(nullptr);
  });
  d.addBuiltin("plugin:window|is_fullscreen",
               [window](const Args& a, Reply r) { r.ok(windowFor(a, window)->fullscreen()); });
  d.addBuiltin("plugin:window|set_fullscreen", [window](const Args& a, Reply r) {
    auto* w = windowFor(a, window);
    if (a.required<bool>("value")) w->enterFullscreen();
    else w->leaveFullscreen();
    r.ok(nullptr);
  });
  d.addBuiltin("plugin:event|listen", [&listeners](const Args& a, Reply r) {
    EventListeners::Listener l;
    l.event = a.required<std::string>("event");
    l.label = a.optional<std::string>("target").value_or("");
    l.handler = a.required<std::int32_t>("handler");
    r.ok(listeners.listen(std::move(l)));
  });
  d.addBuiltin("plugin:event|unlisten", [&listeners](const Args& a, Reply r) {
    a.required<std::string>("event");
    listeners.unlisten(a.required<std::int32_t>("eventId"));
    r.ok(nullptr);
  });
}

}  // namespace zoziz
