#pragma once
// The SQL bridge: SQLite databases in the application's data folder, one connection per
// database, every call on one FIFO worker so that writes keep the order they were sent in.
//
// Safe forms: a database is a bare file name ending in ".db" inside the data folder; ATTACH,
// DETACH and extension loading are refused; one statement per call; parameters are bound,
// never pasted; WAL with synchronous=FULL so a write that was answered survives a power cut.
// Blobs are answered as base64 text.
//
// The WAL is copied into the database file by a connection of its own on a thread of its own,
// never inside the call that wrote it: a write of tens of megabytes (the cached catalogue) would
// otherwise be written twice before it is answered, and every call queued behind it would wait.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/command.h"
#include "core/dispatcher.h"
#include "core/lanes.h"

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

// Lets the process heap keep freed memory for reuse instead of handing large blocks back to the
// kernel: a value of tens of megabytes (the cached catalogue) passes through several buffers on
// its way between the page and the database, and faulting in fresh pages for each costs several
// times the copies themselves. Call once at start, before any thread.
void keepFreedMemoryForReuse();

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
  void closeOne(sqlite3* db);

  static int onProgress(void* self);
  static int onWalCommit(void* self, sqlite3* db, const char* schema, int pages);
  // Queues a checkpoint of the database file at `path` on the checkpointer (once while queued).
  void checkpointLater(const std::string& path);
  void checkpoint(const std::string& path);
  void closeCheckpointer(const std::string& path);

  std::filesystem::path dataDir_;
  SqlLimits limits_;
  std::chrono::steady_clock::time_point deadline_;  // of the statement running; worker only
  std::map<std::string, sqlite3*> dbs_;             // touched only on the worker
  std::unique_ptr<WorkQueue> worker_;
  std::map<std::string, sqlite3*> checkpointDbs_;  // by file path; touched only on the checkpointer
  std::mutex dueMu_;
  std::set<std::string> due_;  // paths whose checkpoint is queued
  std::unique_ptr<WorkQueue> checkpointer_;
  std::atomic<bool> stopped_{false};
};

}  // namespace zoziz
