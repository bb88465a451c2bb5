#include "tools/bench/SweepMemory.h"

#include <algorithm>
#include <string>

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

}  // namespace bcd::bench
