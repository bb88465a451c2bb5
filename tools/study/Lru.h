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

#include <cstdint>
#include <span>
#include <vector>

#include "tools/study/Policies.h"

namespace bcd::study {

class TLruReplay {
public:
    // NextUse: NextUses(Workload), or empty to have it worked out here. Holds a reference to
    // Workload and to a given NextUse, which must outlive it.
    TLruReplay(const TWorkload& Workload, std::span<const std::uint32_t> NextUse);

    [[nodiscard]] TResultRow Replay(std::int64_t Limit, const TReplayProgress& Progress = {}) const;

private:
    template <bool EqualSizes>
    void Run(std::int64_t Limit, const TReplayProgress& Progress, TResultRow& Row) const;

    const TWorkload& FWorkload;
    std::vector<std::uint32_t> FOwnNextUse;  // when none was given
    std::span<const std::uint32_t> FNextUse;
    std::vector<std::uint32_t> FJoined;  // per request: 1 + the previous request of its name; 0: none
    std::vector<std::int32_t> FSizeAt;   // mixed sizes only: per request, its name's size
    bool FEqualSizes = true;
};

}  // namespace bcd::study
