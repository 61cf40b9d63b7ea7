#pragma once
// The SQL bridge: SQLite databases in the application's data folder, one connection per
// database, every call on one FIFO worker so that writes keep the order they were sent in.
//
// Safe forms: a database is a bare file name ending in ".db" inside the data folder; ATTACH,
// DETACH and extension loading are refused; one statement per call; parameters are bound,
// never pasted; WAL with synchronous=FULL so a write that was answered survives a power cut.
// Blobs are answered as base64 text.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "command.h"
#include "dispatcher.h"
#include "lanes.h"

struct sqlite3;

namespace zoziz {

// Bounds that keep one bad statement from exhausting the process or holding the worker.
struct SqlLimits {
  // The answer of one select, counted as the text it is sent as; also the longest text or blob
  // SQLite will make.
  std::size_t maxResultBytes = 128u * 1024 * 1024;
  // A statement still running after this is interrupted; a VACUUM of a large store fits well.
  std::chrono::milliseconds statementDeadline = std::chrono::minutes(2);
};

class SqlBridge {
 public:
  explicit SqlBridge(std::filesystem::path dataDir, SqlLimits limits = {});
  ~SqlBridge();
  SqlBridge(const SqlBridge&) = delete;
  SqlBridge& operator=(const SqlBridge&) = delete;

  // Registers "plugin:sql|load", "|execute", "|select" and "|close".
  void registerWith(Dispatcher& dispatcher);

  // One call, run on the calling thread (the registered commands run it on the worker).
  // `cmd` is "load", "execute", "select" or "close"; failures throw CommandError.
  Json call(const std::string& cmd, const Args& args);

  // Refuses further calls, lets the worker finish what it was given for at most `grace`, then
  // closes the databases. False when the worker did not finish in time.
  bool shutdown(std::chrono::milliseconds grace);

 private:
  sqlite3* open(const std::string& address);
  sqlite3* loaded(const std::string& address) const;
  void closeAll();

  static int onProgress(void* self);

  std::filesystem::path dataDir_;
  SqlLimits limits_;
  std::chrono::steady_clock::time_point deadline_;  // of the statement running; worker only
  std::map<std::string, sqlite3*> dbs_;             // touched only on the worker
  std::unique_ptr<WorkQueue> worker_;
  std::atomic<bool> stopped_{false};
};

}  // namespace zoziz
