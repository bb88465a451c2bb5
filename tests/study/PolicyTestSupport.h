#pragma once
// Workloads written out by hand for the policy tests.

#include <map>
#include <sstream>
#include <string>

#include "platform/PlatformCast.h"
#include "tools/study/Workload.h"

namespace bcd::study::sample {

// A workload from names separated by spaces; every name Size bytes unless Sizes says otherwise.
inline TWorkload Trace(const std::string& Requests, std::int32_t Size,
                       const std::map<std::string, std::int32_t>& Sizes = {}) {
    TWorkload W;
    std::map<std::string, std::uint32_t> Index;
    std::istringstream In(Requests);
    for (std::string Name; In >> Name;) {
        const auto [It, New] = Index.try_emplace(Name, PlatformCast<std::uint32_t>(W.Names.size()));
        if (New) {
            W.Names.push_back(Name);
            const auto S = Sizes.find(Name);
            W.Sizes.push_back(S == Sizes.end() ? Size : S->second);
        }
        W.Requests.push_back(It->second);
    }
    return W;
}

}  // namespace bcd::study::sample
