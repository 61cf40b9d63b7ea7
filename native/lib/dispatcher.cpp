#include "dispatcher.h"

#include <stdexcept>

#include "strict_json.h"

namespace zoziz {

namespace {

// Runs one handler and turns its outcome into exactly one answer (or none, for NoAnswer).
void answer(const Command& cmd, const Args& args, CommandContext& ctx, const Reply& reply) {
  Json result;
  try {
    result = cmd.run(args, ctx);
  } catch (const NoAnswer&) {
    return;
  } catch (const CommandError& e) {
    reply.fail(e.what());
    return;
  } catch (const std::exception& e) {
    reply.fail(e.what());
    return;
  }
  reply.ok(std::move(result));
}

}  // namespace

Dispatcher::Dispatcher(std::vector<Command> commands, CommandContext& ctx, WorkQueue& tasks)
    : ctx_(ctx), tasks_(tasks) {
  for (auto& c : commands) {
    auto name = c.name;
    if (!commands_.emplace(name, std::move(c)).second)
      throw std::logic_error("command registered twice: " + name);
  }
}

void Dispatcher::addBuiltin(const std::string& name, BuiltinHandler handler) {
  if (commands_.count(name) || !builtins_.emplace(name, std::move(handler)).second)
    throw std::logic_error("command registered twice: " + name);
}

bool Dispatcher::has(const std::string& name) const {
  return commands_.count(name) > 0 || builtins_.count(name) > 0;
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  for (const auto& [n, _] : commands_) out.push_back(n);
  for (const auto& [n, _] : builtins_) out.push_back(n);
  return out;
}

void Dispatcher::dispatch(const std::string& name, const std::string& argsText, Reply reply) {
  if (stopped_) {
    reply.fail("the application is shutting down");
    return;
  }
  auto cmd = commands_.find(name);
  auto builtin = builtins_.find(name);
  if (cmd == commands_.end() && builtin == builtins_.end()) {
    reply.fail("Command " + name + " not found");
    return;
  }

  Json object = Json::object();
  if (!argsText.empty()) {
    auto parsed = parseStrictJson(argsText);
    if (parsed.error) {
      reply.fail("invalid args `" + parsed.topKey + "` for command `" + name + "`: " + *parsed.error);
      return;
    }
    if (!parsed.value.is_null()) object = std::move(parsed.value);
  }
  Args args(name, std::move(object));

  if (builtin != builtins_.end()) {
    try {
      builtin->second(args, reply);
    } catch (const std::exception& e) {
      reply.fail(e.what());
    }
    return;
  }
  if (cmd->second.family == Family::WindowThread) {
    answer(cmd->second, args, ctx_, reply);
    return;
  }
  // Task commands answer when they end; the dispatcher keeps no handle of them.
  const Command* c = &cmd->second;
  tasks_.post([c, args = std::move(args), reply = std::move(reply), this] { answer(*c, args, ctx_, reply); });
}

}  // namespace zoziz
