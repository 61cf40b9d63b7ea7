#pragma once
// Blocking device work runs off the task threads, each device kind in its own FIFO lane, so one
// print job, one scale conversation and one serial user run at a time, and a slow scale never
// holds up a drawer pulse. Work without a lane of its own goes to the shared blocking pool.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace zoziz {

class WorkQueue {
 public:
  explicit WorkQueue(unsigned threads);
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void post(std::function<void()> job);
  // Finishes what was queued, then stops the threads.
  void shutdown();

 private:
  void loop();
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Lanes {
 public:
  static constexpr const char* kPrint = "print";
  static constexpr const char* kScale = "scale";
  static constexpr const char* kSerial = "serial";

  explicit Lanes(unsigned blockingThreads = 8);
  ~Lanes();

  // Runs `fn` on the named lane's single worker, after everything queued there before it,
  // and waits for its result; an exception thrown by `fn` is rethrown here.
  template <class F>
  auto run(const std::string& lane, F&& fn) -> std::invoke_result_t<F> {
    return submit(queueFor(lane), std::forward<F>(fn));
  }

  // Runs `fn` on the shared blocking pool and waits for its result.
  template <class F>
  auto blocking(F&& fn) -> std::invoke_result_t<F> {
    return submit(*pool_, std::forward<F>(fn));
  }

  void shutdown();

 private:
  template <class F>
  static auto submit(WorkQueue& q, F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    q.post([task] { (*task)(); });
    return fut.get();
  }
  WorkQueue& queueFor(const std::string& lane);

  std::mutex mu_;
  std::map<std::string, std::unique_ptr<WorkQueue>> lanes_;
  std::unique_ptr<WorkQueue> pool_;
};

}  // namespace zoziz
