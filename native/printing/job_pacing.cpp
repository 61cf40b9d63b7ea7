#include "printing/job_pacing.h"

#include <algorithm>
#include <thread>

namespace zoziz::printing {

namespace {

// End of the atom that begins at i: a whole raster command, or the single byte.
std::size_t atomEnd(std::span<const std::uint8_t> job, std::size_t i) {
  const std::size_t n = job.size();
  if (n - i >= 8 && job[i] == 0x1D && job[i + 1] == 0x76 && job[i + 2] == 0x30) {
    const std::uint64_t x = job[i + 4] + 256u * job[i + 5];
    const std::uint64_t y = job[i + 6] + 256u * job[i + 7];
    const std::uint64_t end = static_cast<std::uint64_t>(i) + 8 + x * y;
    return end < n ? static_cast<std::size_t>(end) : n;
  }
  return i + 1;
}

}  // namespace

std::vector<Piece> splitJob(std::span<const std::uint8_t> job) {
  std::vector<Piece> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < job.size()) {
    std::size_t e = atomEnd(job, i);
    if (e - start > kPieceBytes && i != start) {
      pieces.push_back({start, i - start});
      start = i;
    }
    i = e;
  }
  if (start < job.size()) pieces.push_back({start, job.size() - start});
  return pieces;
}

std::vector<double> paceSchedule(const std::vector<Piece>& pieces, std::uint32_t pace) {
  std::vector<double> due;
  due.reserve(pieces.size() + 1);
  std::uint64_t sent = 0;
  for (const auto& p : pieces) {
    sent += p.length;
    double ahead = sent > kPieceBytes ? static_cast<double>(sent - kPieceBytes) : 0.0;
    due.push_back(ahead / pace);
  }
  due.push_back(static_cast<double>(sent) / pace);
  return due;
}

bool runPaced(std::span<const std::uint8_t> job, std::uint32_t pace, std::chrono::steady_clock::time_point t0,
              const std::function<bool(std::span<const std::uint8_t>)>& handOver,
              const std::function<void()>& beforeFinalWait) {
  const auto pieces = splitJob(job);
  const auto due = paceSchedule(pieces, pace);
  auto at = [&](double seconds) {
    return t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  };
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::this_thread::sleep_until(at(due[k]));
    if (!handOver(job.subspan(pieces[k].start, pieces[k].length))) return false;
  }
  if (beforeFinalWait) beforeFinalWait();
  std::this_thread::sleep_until(at(due.back()));
  return true;
}

}  // namespace zoziz::printing
