#include "tools/study/Trace.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "platform/PlatformCast.h"
#include "tools/study/BitmapDir.h"
#include "tools/study/SizeCache.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

std::string Quoted(std::string_view Text) { return "\"" + std::string(Text) + "\""; }

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\v' || C == '\f'; }

// The words of a line up to its comment.
std::vector<std::string_view> Words(std::string_view Line) {
    Line = Line.substr(0, Line.find('#'));
    std::vector<std::string_view> Result;
    std::size_t I = 0;
    while (I < Line.size()) {
        while (I < Line.size() && IsSpace(Line[I])) ++I;
        const std::size_t Start = I;
        while (I < Line.size() && !IsSpace(Line[I])) ++I;
        if (I > Start) Result.push_back(Line.substr(Start, I - Start));
    }
    return Result;
}

struct TNameInfo {
    std::uint32_t Index = 0;
    std::uint64_t SizeLine = 0;  // the line that gave the size
};

}  // namespace

TWorkload ParseTrace(std::istream& In, const std::string& File, const std::string& Dir) {
    const TSizeCache KeyRule;
    TWorkload Workload;
    std::unordered_map<std::string, TNameInfo> ByKey;
    std::string Line;
    std::uint64_t LineNumber = 0;
    while (std::getline(In, Line)) {
        ++LineNumber;
        const auto Fail = [&](const std::string& What) {
            std::string Message = File;
            Message += ':';
            Message += std::to_string(LineNumber);
            Message += ": ";
            Message += What;
            throw TStudyInputError(Message);
        };
        const std::vector<std::string_view> Fields = Words(Line);
        if (Fields.empty()) continue;
        if (Fields.size() > 2) {
            Fail("unexpected " + Quoted(Fields[2]) + " after the size (expected NAME [SIZE])");
        }
        const std::string Name(Fields[0]);

        std::int32_t Size = 0;
        if (Fields.size() == 2) {
            try {
                Size = ParseBytes(Fields[1], "size");
            } catch (const TStudyInputError& E) {
                Fail(E.what());
            }
        }

        auto [It, New] = ByKey.try_emplace(KeyRule.MakeKey(Name));
        TNameInfo& Info = It->second;
        if (New) {
            if (Fields.size() == 1) {
                if (Dir.empty()) {
                    Fail(Quoted(Name) + " has no size, and there is no directory to read it from (expected NAME SIZE)");
                }
                try {
                    Size = ChargedSize((std::filesystem::path(Dir) / Name).string());
                } catch (const TStudyInputError& E) {
                    Fail(E.what());
                }
            }
            Info.Index = PlatformCast<std::uint32_t>(Workload.Names.size());
            Info.SizeLine = LineNumber;
            Workload.Names.push_back(Name);
            Workload.Sizes.push_back(Size);
        } else if (Fields.size() == 2 && Size != Workload.Sizes[Info.Index]) {
            Fail(Quoted(Name) + " is " + std::to_string(Size) + " bytes here but " +
                 std::to_string(Workload.Sizes[Info.Index]) + " bytes on line " + std::to_string(Info.SizeLine));
        }
        if (Workload.Requests.size() == kMaxRequests) {
            Fail("more than " + std::to_string(kMaxRequests) + " requests");
        }
        Workload.Requests.push_back(Info.Index);
    }
    if (In.bad()) {
        throw TStudyIoError("cannot read trace \"" + File + "\" after line " + std::to_string(LineNumber));
    }
    if (Workload.Requests.empty()) {
        throw TStudyInputError(File + ": no requests in the trace");
    }
    return Workload;
}

TWorkload ReadTrace(const std::string& File, const std::string& Dir) {
    if (std::filesystem::is_directory(File)) {
        throw TStudyIoError("cannot read trace \"" + File + "\": it is a directory");
    }
    std::ifstream In(File, std::ios::binary);
    if (!In) {
        throw TStudyIoError("cannot open trace \"" + File + "\": " + std::strerror(errno));
    }
    return ParseTrace(In, File, Dir);
}

}  // namespace bcd::study
