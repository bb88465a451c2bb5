#include "tools/bench/SweepMemory.h"

#include <algorithm>
#include <string>

#include "tools/study/Lru.h"

namespace bcd::bench {

std::uint64_t SweepMemoryBytes(const study::TWorkload& Workload, std::span<const study::TPolicy> Policies,
                               unsigned ConcurrentReplays) {
    std::uint64_t Bytes = Workload.Requests.size() * sizeof(std::uint32_t);
    for (const std::string& Name : Workload.Names)
        Bytes += sizeof(std::string) + Name.capacity() + sizeof(std::int32_t);
    const bool Lru = std::find(Policies.begin(), Policies.end(), study::TPolicy::Lru) != Policies.end();
    if (Lru || std::any_of(Policies.begin(), Policies.end(), study::IsClairvoyant)) {
        Bytes += Workload.Requests.size() * kNextUseBytesPerRequest;
    }
    if (Lru) Bytes += Workload.Requests.size() * kLruBytesPerRequest;
    if (std::find(Policies.begin(), Policies.end(), study::TPolicy::Opt) != Policies.end()) {
        Bytes += Workload.Requests.size() * kOptBoundBytesPerRequest;
    }
    Bytes += std::uint64_t{ConcurrentReplays} * Workload.Names.size() * kReplayBytesPerName;
    return Bytes;
}

std::vector<std::uint64_t> SweepArrayBytes(const study::TWorkload& Workload, std::span<const study::TPolicy> Policies) {
    const auto Uses = [Policies](study::TPolicy P) {
        return std::find(Policies.begin(), Policies.end(), P) != Policies.end();
    };
    const std::uint64_t N = Workload.Requests.size();
    std::vector<std::uint64_t> Arrays;
    if (Uses(study::TPolicy::Lru) || std::any_of(Policies.begin(), Policies.end(), study::IsClairvoyant)) {
        Arrays.push_back(4 * N);
    }
    if (Uses(study::TPolicy::Lru)) {
        if (Workload.Names.size() < study::TLruReplay::kFewNames) {
            Arrays.push_back(8 * N);
        } else {
            Arrays.insert(Arrays.end(), {4 * N, 4 * N});
        }
    }
    if (Uses(study::TPolicy::Opt)) Arrays.insert(Arrays.end(), {16 * N, 8 * N});
    return Arrays;
}

}  // namespace bcd::bench
