#pragma once
// lru: the least recently released idle entry goes first.
//
// Which requests hit under lru does not depend on the limit through the entries' places: every
// request makes its entry the newest, so the queue in join order is the request sequence itself
// at every limit, and only how far the oldest end has moved differs. The previous request of each
// request's name (where its entry joined) and the next one (when that place is left) are worked
// out once per workload, with each request's size where sizes differ; each replay then reads
// nothing but those arrays, in order, whatever the number of names. They take 8 bytes a request
// (12 with mixed sizes), the next uses shared with belady and opt.
//
// Below kFewNames names each request's byte stack distance is worked out instead: the bytes of
// its name and of the distinct names requested since its previous request. lru keeps the longest
// run of the most recently released entries whose bytes are within the limit (what it evicts
// last is what was released last, and it evicts only while over the limit), so a request hits
// exactly when that distance is within the limit, and a replay is one comparison a request, with
// no branch on it.

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "tools/study/Policies.h"

namespace bcd::study {

class TLruReplay {
public:
    static constexpr std::int64_t kFirstRequest = std::numeric_limits<std::int64_t>::max();

    // NextUse: NextUses(Workload), or empty to have it worked out here. Holds a reference to
    // Workload and to a given NextUse, which must outlive it.
    TLruReplay(const TWorkload& Workload, std::span<const std::uint32_t> NextUse);

    [[nodiscard]] TResultRow Replay(std::int64_t Limit, const TReplayProgress& Progress = {}) const;

    // Below this many names the move to the front of a list of them is quick enough for every
    // request.
    static constexpr std::size_t kFewNames = 256;

private:
    template <bool EqualSizes>
    void Run(std::int64_t Limit, const TReplayProgress& Progress, TResultRow& Row) const;
    void RunFew(std::int64_t Limit, const TReplayProgress& Progress, TResultRow& Row) const;
    void FindDistances();

    const TWorkload& FWorkload;
    std::vector<std::uint32_t> FOwnNextUse;  // when none was given
    std::span<const std::uint32_t> FNextUse;
    std::vector<std::uint32_t> FJoined;  // per request: 1 + the previous request of its name; 0: none
    std::vector<std::int32_t> FSizeAt;   // mixed sizes only: per request, its name's size
    bool FEqualSizes = true;
    // Below kFewNames names only: per request its stack distance, kFirstRequest for a name's
    // first; and the bytes of the most recent 1, 2, ... names after the last request.
    std::vector<std::int64_t> FDistance;
    std::vector<std::int64_t> FFinalBytes;
};

}  // namespace bcd::study
