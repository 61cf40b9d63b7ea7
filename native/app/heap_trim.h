#pragma once
// Gives the heap's free pages back to the system once a burst of large buffers is over.
//
// The heap keeps what is freed for reuse (keepFreedMemoryForReuse): the cached catalogue passes
// through several buffers in a row on its way between the page and the database, and faulting
// fresh pages in for each costs more than the copies. Kept for good, though, the pages of one
// catalogue read stay resident all day. A check every few seconds hands them back once the
// process has grown and the heap holds much that is free; within a burst its pages are reused.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstddef>

namespace zoziz {

// When to trim: the resident anonymous memory has grown by `step` since the last trim, and at
// least `step` of the heap is free. A heap whose free pages are already given back, or a
// process that grew with memory in use, is left alone.
class TrimRule {
 public:
  explicit TrimRule(std::size_t step) : step_(step) {}
  bool due(std::size_t anonResident, std::size_t heapFree) const {
    return heapFree >= step_ && anonResident >= base_ + step_;
  }
  void trimmed(std::size_t anonResidentAfter) { base_ = anonResidentAfter; }

 private:
  std::size_t step_;
  std::size_t base_ = 0;
};

// Bytes free inside the heap (every arena), resident or not.
std::size_t heapFreeBytes();
// The process's resident anonymous memory.
std::size_t anonResidentBytes();
// Gives every free page of the heap back to the system.
void trimHeap();

class HeapTrimmer : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t kStep = 16u << 20;
  static constexpr std::chrono::milliseconds kEvery{5000};

  explicit HeapTrimmer(QObject* parent = nullptr);

 private:
  void check();

  TrimRule rule_{kStep};
  QTimer timer_;
};

}  // namespace zoziz
