#include "tools/bench/SweepMemory.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace bcd::bench {

std::uint64_t SweepMemoryBytes(const study::TWorkload& Workload, std::span<const study::TPolicy> Policies,
                               unsigned ConcurrentReplays) {
    std::uint64_t Bytes = Workload.Requests.size() * sizeof(std::uint32_t);
    for (const std::string& Name : Workload.Names)
        Bytes += sizeof(std::string) + Name.capacity() + sizeof(std::int32_t);
    if (std::any_of(Policies.begin(), Policies.end(), study::IsClairvoyant)) {
        Bytes += Workload.Requests.size() * kNextUseBytesPerRequest;
    }
    if (std::find(Policies.begin(), Policies.end(), study::TPolicy::Opt) != Policies.end()) {
        Bytes += Workload.Requests.size() * kOptBoundBytesPerRequest;
    }
    Bytes += std::uint64_t{ConcurrentReplays} * Workload.Names.size() * kReplayBytesPerName;
    return Bytes;
}

std::optional<std::uint64_t> AvailableMemoryBytes() {
    std::ifstream In("/proc/meminfo");
    std::string Key;
    std::uint64_t Value = 0;
    std::string Unit;
    while (In >> Key >> Value) {
        std::getline(In, Unit);
        if (Key == "MemAvailable:") return Value * 1024;  // the kernel writes kB and means KiB
    }
    return std::nullopt;
}

}  // namespace bcd::bench
