#include "tools/bench/SweepMemory.h"

#include <algorithm>
#include <string>

#include "tools/study/Lru.h"

namespace bcd::bench {

namespace {

bool Uses(std::span<const study::TPolicy> Policies, study::TPolicy P) {
    return std::find(Policies.begin(), Policies.end(), P) != Policies.end();
}

}  // namespace

std::vector<std::uint64_t> SweepArrayBytes(const study::TWorkload& Workload, std::span<const study::TPolicy> Policies) {
    const std::uint64_t N = Workload.Requests.size();
    std::vector<std::uint64_t> Arrays;
    if (Uses(Policies, study::TPolicy::Lru) || std::any_of(Policies.begin(), Policies.end(), study::IsClairvoyant)) {
        Arrays.push_back(kNextUseBytesPerRequest * N);
    }
    if (Uses(Policies, study::TPolicy::Lru)) {
        if (Workload.Names.size() < study::TLruReplay::kFewNames) {
            Arrays.push_back(kLruBytesPerRequest * N);  // the stack distances
        } else {
            Arrays.insert(Arrays.end(), {kLruBytesPerRequest / 2 * N, kLruBytesPerRequest / 2 * N});
        }
    }
    if (Uses(Policies, study::TPolicy::Opt)) {
        Arrays.insert(Arrays.end(),
                      {kOptIntervalBytesPerRequest * N, (kOptBoundBytesPerRequest - kOptIntervalBytesPerRequest) * N});
    }
    return Arrays;
}

std::uint64_t SweepMemoryBytes(const study::TWorkload& Workload, std::span<const study::TPolicy> Policies,
                               unsigned ConcurrentReplays) {
    std::uint64_t Bytes = Workload.Requests.size() * sizeof(std::uint32_t);
    std::uint64_t NameBytes = 0;
    for (const std::string& Name : Workload.Names) {
        Bytes += sizeof(std::string) + Name.capacity() + sizeof(std::int32_t);
        NameBytes += Name.size();
    }
    for (const std::uint64_t Array : SweepArrayBytes(Workload, Policies)) Bytes += Array;
    Bytes += std::uint64_t{ConcurrentReplays} * (Workload.Names.size() * kReplayBytesPerName + 2 * NameBytes);
    return Bytes;
}

}  // namespace bcd::bench
