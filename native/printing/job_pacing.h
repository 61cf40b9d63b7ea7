#pragma once
// Paced print jobs: cutting a job into pieces that never split a GS v 0 raster command, and the
// schedule that hands the pieces over no faster than the printer prints them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace zoziz::printing {

// Largest piece, and the head start of the schedule, in bytes.
inline constexpr std::size_t kPieceBytes = 4096;

struct Piece {
  std::size_t start;
  std::size_t length;
  bool operator==(const Piece&) const = default;
};

// Pieces covering the job in order; a view into it, nothing is copied.
std::vector<Piece> splitJob(std::span<const std::uint8_t> job);

// Seconds after the start at which each piece may be handed over, and (last element) the
// moment the whole job is printed at `pace` bytes per second. Size is pieces.size() + 1.
std::vector<double> paceSchedule(const std::vector<Piece>& pieces, std::uint32_t pace);

// Hands the pieces over by the schedule, sleeping until each is due. `handOver` returns false
// to stop the job (its failure is the caller's); `beforeFinalWait` runs once after the last
// piece, before sleeping until the job is due. Returns false when a hand-over failed.
bool runPaced(std::span<const std::uint8_t> job, std::uint32_t pace, std::chrono::steady_clock::time_point t0,
              const std::function<bool(std::span<const std::uint8_t>)>& handOver,
              const std::function<void()>& beforeFinalWait = {});

}  // namespace zoziz::printing
