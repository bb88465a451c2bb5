// W-TinyLFU: Einziger, Friedman and Manes, "TinyLFU: A Highly Efficient Cache Admission Policy",
// ACM Transactions on Storage 2017; the policy of the Caffeine library. New entries join an LRU
// window (1% of the limit); the rest is a segmented LRU, a probation segment and a protected one
// (80% of the rest). An entry hit in probation moves to protected, whose least recent entries move
// back to probation when it is over its share. An entry pushed out of the window is a candidate for
// probation; while the whole is over the limit, the newest candidate is compared with the victim
// (the least recent of probation, else of protected) and the victim goes if the candidate is the
// more frequent, else the candidate goes. Frequencies come from a count-min sketch of every request:
// four rows of 4-bit counters, as wide as the names rounded up to a power of two, all halved after
// ten times as many requests as it is wide, so that old popularity fades.

#include <algorithm>
#include <bit>

#include "platform/PlatformCast.h"
#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {
namespace {

class TFrequencySketch {
public:
    explicit TFrequencySketch(std::size_t Names)
        : FMask(std::bit_ceil(std::max<std::size_t>(Names, 16)) - 1),
          FCounters(4 * (FMask + 1)),
          FSampleSize(10 * (FMask + 1)) {}
    void Add(std::uint32_t X) {
        const std::uint64_t H = Mix(X);
        for (std::size_t Row = 0; Row < 4; ++Row) {
            std::uint8_t& C = FCounters[Row * (FMask + 1) + Index(H, Row)];
            if (C < 15) ++C;
        }
        if (++FSamples == FSampleSize) {
            for (std::uint8_t& C : FCounters) C = static_cast<std::uint8_t>(C / 2);
            FSamples /= 2;
        }
    }
    [[nodiscard]] std::uint8_t Estimate(std::uint32_t X) const {
        const std::uint64_t H = Mix(X);
        std::uint8_t Least = 15;
        for (std::size_t Row = 0; Row < 4; ++Row) {
            Least = std::min(Least, FCounters[Row * (FMask + 1) + Index(H, Row)]);
        }
        return Least;
    }

private:
    // splitmix64's finaliser.
    static std::uint64_t Mix(std::uint64_t Z) noexcept {
        Z += 0x9E3779B97F4A7C15ULL;
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBULL;
        return Z ^ (Z >> 31);
    }
    // Double hashing: row r takes the low half plus r times the (odd) high half.
    [[nodiscard]] std::size_t Index(std::uint64_t H, std::size_t Row) const noexcept {
        const std::uint64_t Low = H & 0xFFFFFFFFULL;
        const std::uint64_t High = (H >> 32) | 1U;
        return PlatformCast<std::size_t>((Low + Row * High) & FMask);
    }
    std::size_t FMask;
    std::vector<std::uint8_t> FCounters;
    std::size_t FSampleSize;
    std::size_t FSamples = 0;
};

}  // namespace

TResultRow ReplayWTinyLfu(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::WTinyLfu;
    Row.Limit = Limit;
    enum : std::uint8_t { None, Window, Probation, Protected };
    const std::size_t Count = Workload.Names.size();
    kit::TStateLists<4> Lists(Count, Workload.Sizes.data());  // oldest: the end entries leave from
    TFrequencySketch Sketch(Count);
    const std::int64_t WindowShare = Limit / 100;
    const std::int64_t MainShare = Limit - WindowShare;
    const std::int64_t ProtectedShare = MainShare / 10 * 8 + MainShare % 10 * 8 / 10;  // 80% without overflow
    const std::int32_t* const Sizes = Workload.Sizes.data();
    const std::uint32_t* const Requests = Workload.Requests.data();
    const auto Move = [&](std::uint32_t X, std::uint8_t To) { Lists.Move(X, To); };
    const auto Evict = [&](std::uint32_t X) {
        Move(X, None);
        ++Row.Evictions;
    };
    // The next victim when no candidate is left; there must be one.
    const auto MainVictim = [&] {
        if (!Lists.Empty(Probation)) return Lists.Oldest(Probation);
        return Lists.Oldest(Lists.Empty(Protected) ? Window : Protected);
    };
    std::vector<std::uint32_t> Candidates;  // entries that left the window at this request, oldest first
    kit::Run(Workload, Progress, Row, [&](std::size_t I) {
        const std::uint32_t X = Requests[I];
        Sketch.Add(X);
        switch (Lists.Where(X)) {
        case None:
            ++Row.Misses;
            Row.LoadedBytes += Sizes[X];
            Move(X, Window);
            break;
        case Probation:
            ++Row.Hits;
            Move(X, Protected);
            while (Lists.Bytes(Protected) > ProtectedShare) Move(Lists.Oldest(Protected), Probation);
            break;
        default:  // a hit in the window or in protected: the most recent of its segment
            ++Row.Hits;
            Move(X, Lists.Where(X));
            break;
        }
        // Entries pushed out of the window join probation as candidates; they are weighed only
        // when the whole is over the limit.
        Candidates.clear();
        while (Lists.Bytes(Window) > WindowShare) {
            Candidates.push_back(Lists.Oldest(Window));
            Move(Candidates.back(), Probation);
        }
        while (Lists.Bytes(Window) + Lists.Bytes(Probation) + Lists.Bytes(Protected) > Limit) {
            if (Candidates.empty()) {
                Evict(MainVictim());
                continue;
            }
            const std::uint32_t Candidate = Candidates.back();
            std::uint32_t Victim = Lists.Oldest(Probation);
            if (Victim == Candidate) {  // the candidate is all of probation: weigh it against protected
                if (Lists.Empty(Protected)) {
                    Evict(Candidate);
                    Candidates.pop_back();
                    continue;
                }
                Victim = Lists.Oldest(Protected);
            }
            if (Sketch.Estimate(Candidate) > Sketch.Estimate(Victim)) {
                Evict(Victim);
                std::erase(Candidates, Victim);  // an older candidate may be probation's oldest
            } else {
                Evict(Candidate);
                Candidates.pop_back();
            }
        }
    });
    return Row;
}

}  // namespace bcd::study
