// FIFO: the entry loaded longest ago goes first, however often it was hit since. The oldest policy
// of all and the baseline of every paper below; see e.g. Belady, "A study of replacement
// algorithms for a virtual-storage computer", IBM Systems Journal 1966.

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>

#include "platform/PlatformCast.h"
#include "tools/study/FlatIndex.h"
#include "tools/study/PolicyKit.h"
#include "tools/study/PolicyReplays.h"

namespace bcd::study {
namespace {

// How far ahead of the request its name's node is fetched: on a million names (8 MB of nodes) 32
// requests gave up to a quarter more than 16.
constexpr std::size_t kAhead = 32;
// How many of the oldest entries a miss with mixed sizes weighs at once.
constexpr std::size_t kBatch = 4;

// A missed entry is loaded and joins as the newest, then the oldest go while the idle bytes are
// over Limit, the new entry last (as a policy that makes room first would: it goes itself only
// when it does not fit alone). A hit changes nothing, so an entry never leaves its place before
// eviction, and the queue is a ring of (place, size) in load order: a miss writes its newest end,
// an eviction reads its oldest, both in order, and neither touches the evicted name. Each name's
// node says where it last joined: it is resident while that place is past the cursor, the place
// of the last eviction. Resident names are distinct, so the ring needs one slot per name, and
// one more for the write a hit makes where nothing joins.
//
// With equal sizes a miss evicts once, through branches that follow the branch on the hit; with
// mixed sizes the number of evictions varies anyway, and hits run down the miss's path.
template <bool EqualSizes>
void ReplayQueue(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress, TResultRow& Row) {
    struct TNode {
        std::uint32_t Joined;  // 1 + the request at which the entry last joined; 0: never
        std::int32_t Size;
    };
    struct TEntry {
        std::uint32_t Place;  // 1 + the request that loaded it
        std::int32_t Size;
    };
    static_assert(kMaxRequests < 0xFFFFFFFFU, "1 + a request's index fits in a place");
    THugeArray<TNode> Nodes(Workload.Sizes.size());
    for (std::size_t X = 0; X < Nodes.size(); ++X) Nodes[X] = {0, Workload.Sizes[X]};
    THugeArray<TEntry> Queue(std::bit_ceil(Workload.Sizes.size() + 1));
    const std::size_t Mask = Queue.size() - 1;
    const std::uint32_t* const Requests = Workload.Requests.data();
    const std::size_t Last = Workload.Requests.empty() ? 0 : Workload.Requests.size() - 1;
    struct TState {
        std::size_t Oldest = 0;    // the ring's oldest slot, unmasked
        std::size_t Newest = 0;    // where the next entry joins, unmasked
        std::uint32_t Cursor = 0;  // every entry that joined at or before this place has gone
        std::int64_t Used = 0;     // bytes of the idle entries
        std::uint64_t Hits = 0;
        std::int64_t Loaded = 0;
        std::uint64_t Evictions = 0;
    } Kept;
    // A range at a time, its state in locals, so that it stays in registers.
    kit::RunRanges(Workload, Progress, Row, [&](std::size_t Begin, std::size_t End) {
        TState S = Kept;
        for (std::size_t I = Begin; I < End; ++I) {
            __builtin_prefetch(&Nodes[Requests[std::min(I + kAhead, Last)]]);
            TNode& Node = Nodes[Requests[I]];
            const bool Hit = Node.Joined > S.Cursor;
            const auto Place = PlatformCast<std::uint32_t>(I + 1);
            std::int64_t Added = Node.Size;
            if constexpr (EqualSizes) {
                if (Hit) {
                    ++S.Hits;
                    continue;  // the same bytes are idle as before, so nothing is over the limit
                }
                Node.Joined = Place;
                Queue[S.Newest++ & Mask] = {Place, Node.Size};
            } else {
                // No branch on the hit: it adds nothing, writes the free slot past the newest
                // without keeping it, and nothing is over the limit after it.
                const std::uint32_t Keep = 0U - static_cast<std::uint32_t>(Hit);
                Node.Joined = (Node.Joined & Keep) | (Place & ~Keep);
                Queue[S.Newest & Mask] = {Place, Node.Size};
                S.Newest += static_cast<std::size_t>(!Hit);
                Added &= static_cast<std::int64_t>(Hit) - 1;
                S.Hits += static_cast<std::uint64_t>(Hit);
            }
            S.Loaded += Added;
            S.Used += Added;
            if constexpr (!EqualSizes) {
                // The oldest kBatch entries go as many as the running sum of their sizes needs,
                // without a branch on how many: a hit needs none, a miss a number its size and
                // theirs decide; only more than kBatch take the loop below. Slots past the newest
                // are read but never taken: while the bytes are over the limit, entries are left.
                const std::int64_t Over = S.Used - Limit;
                std::array<std::int64_t, kBatch + 1> Sums{};  // the bytes of the oldest 0, 1, ... entries
                std::size_t Taken = 0;
                for (std::size_t J = 0; J < kBatch; ++J) {
                    Sums[J + 1] = Sums[J] + Queue[(S.Oldest + J) & Mask].Size;
                    Taken += static_cast<std::size_t>(Over > Sums[J]);
                }
                const std::uint32_t Gone = Queue[(S.Oldest + Taken - 1) & Mask].Place;
                const std::uint32_t Keep = static_cast<std::uint32_t>(Taken != 0) - 1U;  // all ones when none went
                S.Cursor = (S.Cursor & Keep) | (Gone & ~Keep);
                S.Oldest += Taken;
                S.Used -= Sums[Taken];
                S.Evictions += Taken;
            }
            while (S.Used > Limit) {
                const TEntry& Gone = Queue[S.Oldest++ & Mask];
                S.Cursor = Gone.Place;
                S.Used -= Gone.Size;
                ++S.Evictions;
            }
        }
        Kept = S;
    });
    Row.Hits = Kept.Hits;
    Row.Misses = Row.Requests - Kept.Hits;
    Row.LoadedBytes = Kept.Loaded;
    Row.Evictions = Kept.Evictions;
    kit::SetHitRatio(Row);
}

}  // namespace

TResultRow ReplayFifo(const TWorkload& Workload, std::int64_t Limit, const TReplayProgress& Progress) {
    TResultRow Row;
    Row.Policy = TPolicy::Fifo;
    Row.Limit = Limit;
    // Below 0 no bytes could ever be within the limit, and eviction would look for entries that
    // are not there; nothing of any size staying is what such a limit can mean.
    const std::int64_t Floor = std::max<std::int64_t>(Limit, 0);
    if (kit::EqualSizes(Workload)) {
        ReplayQueue<true>(Workload, Floor, Progress, Row);
    } else {
        ReplayQueue<false>(Workload, Floor, Progress, Row);
    }
    return Row;
}

}  // namespace bcd::study
