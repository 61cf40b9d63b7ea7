#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/heap_trim.h"
#include "shell/sql_bridge.h"

namespace zoziz {
namespace {

TEST(HeapTrim, TheRuleWaitsForGrowthAndFreePages) {
  constexpr std::size_t MiB = 1u << 20;
  TrimRule rule(16 * MiB);
  struct Step {
    std::size_t anon, free;
    bool due;
  };
  // The first check trims whenever much is free.
  EXPECT_TRUE(rule.due(40 * MiB, 20 * MiB));
  rule.trimmed(30 * MiB);
  const Step steps[] = {
      {40 * MiB, 30 * MiB, false},  // free but already given back: the process has not grown
      {46 * MiB, 10 * MiB, false},  // grown with memory in use
      {46 * MiB, 16 * MiB, true},
  };
  for (const auto& s : steps) EXPECT_EQ(rule.due(s.anon, s.free), s.due) << s.anon / MiB << " MiB resident";
}

TEST(HeapTrim, FreedBlocksKeptForReuseGoBackWhenTrimmed) {
  keepFreedMemoryForReuse();  // as the register runs: freed blocks stay resident in the heap
  constexpr std::size_t kBlock = 512u << 10, kCount = 64;
  std::vector<std::unique_ptr<char[]>> blocks;
  for (std::size_t i = 0; i < kCount; ++i) {
    blocks.emplace_back(new char[kBlock]);
    std::memset(blocks.back().get(), 1, kBlock);
    asm volatile("" : : "r"(blocks.back().get()) : "memory");
  }
  // A block above them: the heap's top is not what frees them.
  auto above = std::make_unique<char[]>(64);
  asm volatile("" : : "r"(above.get()) : "memory");
  const std::size_t grown = anonResidentBytes();
  blocks.clear();
  EXPECT_GE(heapFreeBytes(), kBlock * kCount);
  EXPECT_GE(anonResidentBytes() + (2u << 20), grown);
  trimHeap();
  EXPECT_LE(anonResidentBytes() + kBlock * kCount - (4u << 20), grown);
}

}  // namespace
}  // namespace zoziz
