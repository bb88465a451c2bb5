#pragma once
// The online policies that a user might weigh against the cache, each in its own file and each
// with sizes in bytes: an entry takes its size of the limit, and after each release the policy
// evicts, in its own order, until the idle bytes are within the limit (the entry just released
// may go too). Where a paper counts entries (queue shares, ghost lists) these count bytes.

#include <cstdint>

#include "tools/study/Policies.h"

namespace bcd::study {

// Fifo.cpp: first in, first out; a hit changes nothing.
[[nodiscard]] TResultRow ReplayFifo(const TWorkload& Workload, std::int64_t Limit,
                                    const TReplayProgress& Progress = {});
// Sieve.cpp: a FIFO queue with a visited bit and a hand that passes over visited entries.
[[nodiscard]] TResultRow ReplaySieve(const TWorkload& Workload, std::int64_t Limit,
                                     const TReplayProgress& Progress = {});
// S3Fifo.cpp: a small FIFO, a main FIFO and a ghost FIFO.
[[nodiscard]] TResultRow ReplayS3Fifo(const TWorkload& Workload, std::int64_t Limit,
                                      const TReplayProgress& Progress = {});
// WTinyLfu.cpp: an LRU window before a segmented LRU, admission by a frequency sketch.
[[nodiscard]] TResultRow ReplayWTinyLfu(const TWorkload& Workload, std::int64_t Limit,
                                        const TReplayProgress& Progress = {});
// Arc.cpp: adaptive replacement between recency and frequency, with ghost lists.
[[nodiscard]] TResultRow ReplayArc(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress = {});
// Gdsf.cpp: greedy dual size frequency, the lowest frequency per byte plus inflation goes first.
[[nodiscard]] TResultRow ReplayGdsf(const TWorkload& Workload, std::int64_t Limit,
                                    const TReplayProgress& Progress = {});

}  // namespace bcd::study
