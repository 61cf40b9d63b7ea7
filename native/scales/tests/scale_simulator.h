#pragma once
// A label scale on a loopback address: answers openings in the classic or v2 manner, acks,
// refuses, ignores or delays chosen command frames, and keeps what it received so tests can
// compare the records, hot keys and label stream with what was meant to arrive.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/command.h"
#include "scales/link.h"

namespace zoziz::scales::testing {

enum class OpeningStyle {
  Classic,     // 0x02 to the tagged opening
  V2,          // 0x0E 0x01 0x00 and the tag
  V2WrongTag,  // 0x0E 0x01 0x00 and another tag
  PlainOnly,   // silent to the tagged opening, 0x02 to the plain one
  Refuse,      // 0x55 to both openings
  Byte,        // `openingByte` to the tagged opening
};

struct FrameAction {
  enum Kind {
    Ack,
    Nak,
    Silent,        // no reply to this datagram
    Late,          // 0x02 after `delay`
    Byte,          // `byte` instead of 0x02
    ForeignFirst,  // 0x55 from another loopback address, then 0x02 from the scale
    ForeignOnly,   // 0x02 from another loopback address only
    OtherPort,     // 0x02 from the scale's address but another port
  } kind = Ack;
  std::uint8_t byte = 0x02;
  std::chrono::milliseconds delay{0};
};

struct Datagram {
  Bytes bytes{};
  std::chrono::steady_clock::time_point at{};
  std::uint16_t sourcePort = 0;
  bool acked = false;
  // Replies the scale sends back for it, each with how long after its arrival.
  std::vector<std::chrono::milliseconds> replyDelays{};
};

enum class FrameRole {
  TaggedOpening,
  PlainOpening,
  Closing,
  Clear,
  Records,
  Hotkeys,
  LabelHeader,
  LabelChunk,
  Unknown
};

struct FrameInfo {
  FrameRole role = FrameRole::Unknown;
  bool v2 = false;
  std::uint32_t parameter = 0;  // classic parameter or v2 address
  Bytes data;                   // the 256-byte data area
  bool checksumOk = false;
};
FrameInfo inspectFrame(const Bytes& datagram);

// One record as the scale read it back from a record frame.
struct ReceivedRecord {
  Bytes name;  // 36 bytes
  std::uint32_t lfCode = 0;
  std::uint64_t code = 0;
  std::uint32_t price = 0;
  std::uint32_t dept = 0;
  std::uint8_t barcodeType = 0;
  std::uint16_t shelfDays = 0;
  bool operator==(const ReceivedRecord&) const = default;
};

struct ReceivedLabel {
  Bytes header;  // 248 bytes
  Bytes stream;  // chunks in chunk-number order
  std::vector<std::uint32_t> chunkParameters;
};

class ScaleSimulator {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    std::uint16_t port = 5001;
    OpeningStyle opening = OpeningStyle::Classic;
    std::uint8_t openingByte = 0x02;
    bool silent = false;  // answers nothing at all
    // Actions for command frames by their arrival number (0 = the first command-frame datagram
    // after the opening, repeats included); unlisted ones are acked.
    std::map<std::size_t, FrameAction> actions;
    // Address the foreign replies come from.
    std::string foreignAddress = "127.0.0.254";
  };

  explicit ScaleSimulator(Options options);
  ~ScaleSimulator();
  ScaleSimulator(const ScaleSimulator&) = delete;
  ScaleSimulator& operator=(const ScaleSimulator&) = delete;

  std::vector<Datagram> datagrams() const;
  std::size_t count(FrameRole role) const;
  // A frame the client sends without awaiting a reply (the closing one) may still be on its way
  // when the client returns: this waits until `n` frames of `role` have arrived. The limit only
  // keeps a broken run from hanging; false means they never came.
  bool waitFor(FrameRole role, std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits until the `n`th datagram (1 = the first) has arrived; how long after it each reply
  // to it leaves. The limit only keeps a broken run from hanging (no datagram: no reply).
  std::vector<std::chrono::milliseconds> repliesTo(std::size_t n,
                                                   std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // A reply wait for the client's link that follows this scale instead of the clock: a try's
  // window closes exactly when no more of the scale's replies to it come within `window`, so a
  // slow machine cannot turn an answer into a retry or a time-out. It counts the client's sends
  // by its tries, so it fits clients talking to this scale alone, one exchange at a time.
  LinkTiming::ReplyWait replyWait(std::chrono::milliseconds window = std::chrono::hours(1)) const;
  std::size_t badChecksums() const;
  // Reassembled from acked frames, a repeated datagram counted once.
  std::vector<ReceivedRecord> records() const;
  std::vector<std::uint32_t> hotkeys() const;
  ReceivedLabel label() const;
  void clear();

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    int fd;
    Bytes bytes;
    std::uint32_t toAddr;
    std::uint16_t toPort;
  };
  void loop();
  void answer(const Bytes& in, std::uint32_t fromAddr, std::uint16_t fromPort, bool& acked);
  void reply(int fd, std::uint8_t byte, std::uint32_t toAddr, std::uint16_t toPort,
             std::chrono::milliseconds delay = std::chrono::milliseconds{0});
  std::vector<Datagram> acceptedCommandFrames() const;

  Options options_;
  int fd_ = -1;
  int foreignFd_ = -1;
  int otherPortFd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  mutable std::condition_variable arrived_;
  std::vector<Datagram> received_;
  std::vector<Pending> pending_;
  std::size_t commandFrames_ = 0;
  std::thread thread_;
};

}  // namespace zoziz::scales::testing
