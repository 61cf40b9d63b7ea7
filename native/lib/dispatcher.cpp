#include "dispatcher.h"

#include <optional>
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

void Dispatcher::addBuiltin(const std::string& name, BuiltinHandler handler, WorkQueue* queue) {
  if (commands_.count(name) || !builtins_.emplace(name, Builtin{std::move(handler), queue}).second)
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

namespace {

// The argument object of a call, or nothing after answering the decoding error.
std::optional<Args> decodeArgs(const std::string& name, const std::string& argsText, const Reply& reply) {
  Json object = Json::object();
  if (!argsText.empty()) {
    auto parsed = parseStrictJson(argsText);
    if (parsed.error) {
      reply.fail("invalid args `" + parsed.topKey + "` for command `" + name + "`: " + *parsed.error);
      return std::nullopt;
    }
    if (!parsed.value.is_null()) object = std::move(parsed.value);
  }
  return Args(name, std::move(object));
}

void runBuiltin(const BuiltinHandler& run, const Args& args, const Reply& reply) {
  try {
    run(args, reply);
  } catch (const std::exception& e) {
    reply.fail(e.what());
  }
}

}  // namespace

void Dispatcher::dispatch(const std::string& name, const std::string& argsText, Reply reply) {
  if (stopped_) {
    reply.fail("the application is shutting down");
    return;
  }
  if (auto b = builtins_.find(name); b != builtins_.end()) {
    const Builtin* builtin = &b->second;
    if (!builtin->queue) {
      if (auto args = decodeArgs(name, argsText, reply)) runBuiltin(builtin->run, *args, reply);
      return;
    }
    builtin->queue->post([builtin, name, argsText, reply = std::move(reply)] {
      if (auto args = decodeArgs(name, argsText, reply)) runBuiltin(builtin->run, *args, reply);
    });
    return;
  }
  auto cmd = commands_.find(name);
  if (cmd == commands_.end()) {
    reply.fail("Command " + name + " not found");
    return;
  }
  const Command* c = &cmd->second;
  if (c->family == Family::WindowThread) {
    if (auto args = decodeArgs(name, argsText, reply)) answer(*c, *args, ctx_, reply);
    return;
  }
  // Task commands decode and run on the task pool and answer when they end; the dispatcher
  // keeps no handle of them.
  tasks_.post([c, name, argsText, reply = std::move(reply), this] {
    if (auto args = decodeArgs(name, argsText, reply)) answer(*c, *args, ctx_, reply);
  });
}

}  // namespace zoziz
