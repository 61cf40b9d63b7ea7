#include "app/heap_trim.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace zoziz {

std::size_t heapFreeBytes() { return mallinfo2().fordblks; }

std::size_t anonResidentBytes() {
  // statm: size, resident, shared (file and shared memory), ... in pages.
  unsigned long size = 0, resident = 0, shared = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const int n = std::fscanf(f, "%lu %lu %lu", &size, &resident, &shared);
  std::fclose(f);
  if (n != 3 || shared > resident) return 0;
  return (resident - shared) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void trimHeap() { malloc_trim(0); }

HeapTrimmer::HeapTrimmer(QObject* parent) : QObject(parent) {
  timer_.setInterval(kEvery);
  connect(&timer_, &QTimer::timeout, this, &HeapTrimmer::check);
  timer_.start();
}

void HeapTrimmer::check() {
  if (!rule_.due(anonResidentBytes(), heapFreeBytes())) return;
  trimHeap();
  rule_.trimmed(anonResidentBytes());
}

}  // namespace zoziz
