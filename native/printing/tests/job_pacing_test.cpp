#include "printing/job_pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace zoziz::printing {
namespace {

using Job = std::vector<std::uint8_t>;

// A GS v 0 raster command of x bytes per row and y rows, its data filled with `fill`.
Job raster(unsigned x, unsigned y, std::uint8_t fill = 0xAA) {
  Job j = {0x1D,
           0x76,
           0x30,
           0x00,
           std::uint8_t(x & 0xFF),
           std::uint8_t(x >> 8),
           std::uint8_t(y & 0xFF),
           std::uint8_t(y >> 8)};
  j.insert(j.end(), std::size_t(x) * y, fill);
  return j;
}
Job cat(std::initializer_list<Job> parts) {
  Job all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Job plain(std::size_t n) { return Job(n, 0x0A); }

// A band whose data holds 1D 76 30 right at its start: it must not start an atom.
Job bandHidingHeader() {
  Job b = raster(72, 56);
  b[8] = 0x1D;
  b[9] = 0x76;
  b[10] = 0x30;
  b[11] = 0x00;
  b[12] = 0xFF;
  b[13] = 0xFF;
  return b;
}

struct SplitCase {
  std::string name;
  Job job;
  std::vector<Piece> pieces;
};

class SplitJob : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitJob, CutsOnlyBetweenAtoms) { EXPECT_EQ(splitJob(GetParam().job), GetParam().pieces); }

const Job kInit = {0x1B, 0x40, 0x1B, 0x61, 0x01};
const Job kFeedCut = {0x1B, 0x64, 0x04, 0x1D, 0x56, 0x42, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Jobs, SplitJob,
    ::testing::Values(
        SplitCase{"Empty", {}, {}}, SplitCase{"SmallJobIsOnePiece", plain(4096), {{0, 4096}}},
        SplitCase{"PlainBytesCutAt4096", plain(4097), {{0, 4096}, {4096, 1}}},
        SplitCase{"LongRasterStaysWhole", raster(100, 100), {{0, 10008}}},
        // Init plus 576-dot bands of 56 rows: the first band joins the init bytes; feed and cut
        // join the last band's piece while it stays within 4096 bytes, the rest begin another.
        SplitCase{"ReceiptBands", cat({kInit, raster(72, 56), raster(72, 56), kFeedCut}), {{0, 4045}, {4045, 4047}}},
        SplitCase{"FeedAndCutOverflowBeginAPiece",
                  cat({kInit, raster(72, 56), raster(4084, 1), kFeedCut}),
                  {{0, 4045}, {4045, 4096}, {8141, 3}}},
        SplitCase{"HeaderInsideRasterData", cat({bandHidingHeader(), plain(100)}), {{0, 4096}, {4096, 44}}},
        SplitCase{
            "ShortHeaderAtEndIsPlain", cat({plain(4093), {0x1D, 0x76, 0x30, 0x00, 0x01}}), {{0, 4096}, {4096, 2}}},
        SplitCase{"RasterRunningPastEndEndsWithJob",
                  cat({plain(10), {0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, plain(5000)}),
                  {{0, 10}, {10, 5008}}}),
    [](const auto& info) { return info.param.name; });

TEST(PaceSchedule, WorkedExample) {
  auto due = paceSchedule({{0, 4045}, {4045, 4040}, {8085, 2000}}, 14400);
  ASSERT_EQ(due.size(), 4u);
  EXPECT_DOUBLE_EQ(due[0], 0.0);
  EXPECT_NEAR(due[1], 0.27701, 1e-5);
  EXPECT_NEAR(due[2], 0.41590, 1e-5);
  EXPECT_NEAR(due[3], 0.70035, 1e-5);
}

TEST(PaceSchedule, SingleLongRasterWaitsForItsExcess) {
  auto due = paceSchedule({{0, 10000}}, 28800);
  EXPECT_NEAR(due[0], 0.205, 1e-3);
  EXPECT_NEAR(due[1], 10000.0 / 28800, 1e-9);
}

TEST(RunPaced, EmptyJobHandsNothingOverAndEndsAtOnce) {
  // An empty job's only moment is its start, so at one byte a second any byte counted would
  // still show as a wait of seconds; the run itself is given a minute, far beyond any stall.
  EXPECT_EQ(paceSchedule({}, 1), std::vector<double>{0.0});
  int calls = 0;
  auto run = std::async(std::launch::async, [&] {
    return runPaced({}, 1, std::chrono::steady_clock::now(), [&](auto) { return ++calls, true; });
  });
  ASSERT_EQ(run.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "the empty job waited";
  EXPECT_TRUE(run.get());
  EXPECT_EQ(calls, 0);
}

TEST(RunPaced, FailedHandOverStopsTheJobAndSkipsTheFinalWait) {
  Job job = plain(3 * 4096);
  int calls = 0;
  bool finished = false;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(runPaced(
      job, 1'000'000'000, t0, [&](auto) { return ++calls < 2; }, [&] { finished = true; }));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(finished);
}

TEST(RunPaced, LateHandOverDoesNotShiftLaterDueMoments) {
  // Three pieces at 20,480 B/s are due at 0, 0.2 and 0.4 s. The first hand-over takes 0.3 s:
  // the second then goes at once, and the third still at 0.4 s (not 0.5 s).
  Job job = plain(3 * 4096);
  std::vector<double> at;
  auto t0 = std::chrono::steady_clock::now();
  runPaced(job, 20480, t0, [&](auto) {
    at.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (at.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  });
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1], 0.3);
  EXPECT_LT(at[1], 0.38);
  EXPECT_GE(at[2], 0.4);
  EXPECT_LT(at[2], 0.48);
}

}  // namespace
}  // namespace zoziz::printing
