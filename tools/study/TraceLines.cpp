#include "tools/study/TraceLines.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>
#include <thread>
#include <unordered_map>

#include "platform/PlatformCast.h"
#include "platform/Utf8Path.h"
#include "tools/Printable.h"
#include "tools/study/BitmapDir.h"
#include "tools/study/FlatIndex.h"
#include "tools/study/SizeCache.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

constexpr std::size_t kSegmentBytes = std::size_t{32} << 20;
// Pieces and shards smaller than this are not worth a thread.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// Until the names are put in order, a request holds its shard and its index there.
constexpr unsigned kShardBits = 6;
constexpr unsigned kLocalBits = 32 - kShardBits;
constexpr unsigned kMaxShards = 1U << kShardBits;
constexpr std::uint32_t kMaxLocal = (std::uint32_t{1} << kLocalBits) - 1;
// Records whose slot is fetched ahead of their lookup.
constexpr std::size_t kPrefetchAhead = 8;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A parsed request waiting for its shard.
struct TRecord {
    std::string_view Name;
    std::uint64_t Line = 0;
    std::uint64_t Request = 0;  // its index among the requests of its piece
    std::uint64_t Hash = 0;     // of the cache's key
    std::optional<std::int32_t> Size;
};

// The error on the earliest line, of those offered.
struct TFirstError {
    std::uint64_t Line = std::numeric_limits<std::uint64_t>::max();
    std::exception_ptr Error;
    void Offer(const TFirstError& Other) {
        if (Other.Error && Other.Line < Line) *this = Other;
    }
};

// Runs Work(0) ... Work(Count - 1) on Count threads (the caller's among them); an exception from
// any is rethrown after all have ended.
template <typename TWork>
void OnThreads(std::size_t Count, const TWork& Work) {
    std::vector<std::exception_ptr> Failures(Count);
    {
        std::vector<std::jthread> Threads;
        Threads.reserve(Count);
        for (std::size_t I = 1; I < Count; ++I) {
            Threads.emplace_back([&, I] {
                try {
                    Work(I);
                } catch (...) {
                    Failures[I] = std::current_exception();
                }
            });
        }
        try {
            if (Count > 0) Work(0);
        } catch (...) {
            Failures[0] = std::current_exception();
        }
    }
    for (const std::exception_ptr& F : Failures) {
        if (F) std::rethrow_exception(F);
    }
}

// The hash of the cache's key for Name, without building the key for ASCII names.
std::uint64_t KeyHash(std::string_view Name, std::string& Lower, const TSizeCache& KeyRule) {
    Lower.assign(Name);
    for (char& C : Lower) {
        if (static_cast<unsigned char>(C) >= 0x80) return HashBytes(KeyRule.MakeKey(std::string(Name)));
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    }
    return HashBytes(Lower);
}

struct TShardName {
    std::string Name;
    std::int32_t Size = 0;
    std::uint64_t FirstRequest = 0;  // in the whole trace
    std::uint64_t FirstLine = 0;     // the line that gave its size
};

// The names of one shard: by their exact bytes first (one probe per request), by the cache's key
// only for spellings not seen before, so that "A.bmp" and "a.bmp" are one name.
class TShard {
public:
    TShard(const std::string& File, const std::string& Dir) : FFile(File), FDir(Dir) {}

    std::uint32_t Request(const TRecord& R, std::uint64_t RequestIndex) {
        if (const auto* Slot = FBySpelling.Find(R.Name, R.Hash)) {
            if (R.Size && *R.Size != Slot->Size) Conflict(R, Slot->Index);
            return Slot->Index;
        }
        const std::uint32_t Index = NewSpelling(R, RequestIndex);
        FBySpelling.Insert(R.Name, R.Hash, Index, FNames[Index].Size);
        return Index;
    }
    std::vector<TShardName>& Names() noexcept { return FNames; }
    void Prefetch(std::uint64_t Hash) const noexcept { FBySpelling.PrefetchSlot(Hash); }

private:
    std::uint32_t NewSpelling(const TRecord& R, std::uint64_t RequestIndex) {
        std::string Spelling(R.Name);
        auto [It, New] = FByKey.try_emplace(FKeyRule.MakeKey(Spelling), 0);
        if (!New) {
            if (R.Size && *R.Size != FNames[It->second].Size) Conflict(R, It->second);
            return It->second;
        }
        std::int32_t Size = 0;
        if (R.Size) {
            Size = *R.Size;
        } else if (FDir.empty()) {
            throw TStudyInputError(LinePosition(FFile, R.Line) + QuotedName(R.Name) +
                                   " has no size, and there is no directory to read it from (expected NAME SIZE)");
        } else {
            try {
                Size = ChargedSize(Utf8Name(Utf8Path(FDir) / Utf8Path(Spelling)));
            } catch (const TStudyInputError& E) {
                throw TStudyInputError(LinePosition(FFile, R.Line) + E.what());
            }
        }
        if (FNames.size() >= kMaxNames) {  // a shard holds at most all names, so kMaxLocal is never reached
            throw TStudyInputError(LinePosition(FFile, R.Line) + "more than " + std::to_string(kMaxNames) +
                                   " distinct names");
        }
        It->second = PlatformCast<std::uint32_t>(FNames.size());
        FNames.push_back({std::move(Spelling), Size, RequestIndex, R.Line});
        return It->second;
    }

    [[noreturn]] void Conflict(const TRecord& R, std::uint32_t Index) const {
        throw TStudyInputError(LinePosition(FFile, R.Line) + QuotedName(R.Name) + " is " + std::to_string(*R.Size) +
                               " bytes here but " + std::to_string(FNames[Index].Size) + " bytes on line " +
                               std::to_string(FNames[Index].FirstLine));
    }

    const std::string& FFile;
    const std::string& FDir;
    const TSizeCache FKeyRule;
    TFlatIndex<std::string_view> FBySpelling;
    std::unordered_map<std::string, std::uint32_t> FByKey;
    std::vector<TShardName> FNames;
};

// One piece of a segment: its lines' requests, by shard.
struct TPiece {
    std::string_view Text;
    std::uint64_t FirstLine = 0;  // the number of its first line
    std::uint64_t FirstRequest = 0;
    std::uint64_t Requests = 0;
    std::vector<std::vector<TRecord>> ByShard;
    std::deque<std::string> Kept;  // names the parser unquoted, which must outlive the line
    TFirstError Error;
};

class TLinesReader {
public:
    TLinesReader(TTraceSource& Source, const std::string& File, const std::string& Dir, unsigned Threads,
                 const TLineParser& Parse, TWorkload& Workload)
        : FSource(Source),
          FFile(File),
          FThreads(std::clamp(Threads, 1U, kMaxShards)),
          FParse(Parse),
          FWorkload(Workload) {
        const std::uint64_t Size = Source.PlainSize().value_or(std::numeric_limits<std::uint64_t>::max());
        const auto Shards = PlatformCast<std::size_t>(std::min<std::uint64_t>(FThreads, 1 + Size / kPieceBytes));
        for (std::size_t S = 0; S < Shards; ++S) FShards.emplace_back(File, Dir);
    }

    void Run(const THeaderTaker& TakeHeader) {
        std::vector<char> Buffer;
        bool End = false;
        bool HeaderTaken = !TakeHeader;
        bool First = true;
        while (!End) {
            // The segment: what the last one left, then as much as fits.
            const std::size_t Kept = Buffer.size();
            Buffer.resize(std::max(kSegmentBytes, Kept * 2));
            std::size_t Filled = Kept;
            std::string Broken;  // why the data broke off, after what could be read
            while (Filled < Buffer.size()) {
                std::size_t Got = 0;
                try {
                    Got = FSource.Read(std::span(Buffer).subspan(Filled));
                } catch (const TTraceDataError& E) {
                    Broken = E.what();
                }
                if (Got == 0) {
                    End = Broken.empty();
                    break;
                }
                Filled += Got;
            }
            Buffer.resize(Filled);
            if (First) {
                // A UTF-8 byte order mark (as spreadsheets write it) is no part of the first name or
                // header.
                First = false;
                if (std::string_view(Buffer.data(), Buffer.size()).starts_with(kByteOrderMark)) {
                    Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(kByteOrderMark.size()));
                }
            }
            std::string_view Text(Buffer.data(), Buffer.size());
            std::size_t Usable = Text.size();
            if (!End) {
                const std::size_t LastEnd = Text.rfind('\n');
                if (LastEnd == std::string_view::npos && !Broken.empty()) {
                    throw TStudyInputError(LinePosition(FFile, FLines + 1) + Broken);
                }
                if (LastEnd == std::string_view::npos) {
                    throw TStudyInputError(LinePosition(FFile, FLines + 1) + "a line longer than " +
                                           std::to_string(kMaxLineBytes) + " bytes");
                }
                Usable = LastEnd + 1;
            }
            std::string_view Lines = Text.substr(0, Usable);
            if (!HeaderTaken) HeaderTaken = Header(Lines, TakeHeader);
            Segment(Lines, End);
            // The break lies in the line after the last whole one.
            if (!Broken.empty()) throw TStudyInputError(LinePosition(FFile, FLines + 1) + Broken);
            Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Usable));
        }
        Order();
    }

private:
    // Takes header lines off the front of Lines; true once the header is taken.
    bool Header(std::string_view& Lines, const THeaderTaker& TakeHeader) {
        while (!Lines.empty()) {
            const std::size_t Eol = Lines.find('\n');
            const std::string_view Line = Lines.substr(0, Eol);
            Lines.remove_prefix(Eol == std::string_view::npos ? Lines.size() : Eol + 1);
            ++FLines;
            if (TakeHeader(Line, FLines)) return true;
        }
        return false;
    }

    void Segment(std::string_view Lines, bool Last) {
        // Pieces end at line ends.
        const std::size_t PieceCount = std::min<std::size_t>(FThreads, 1 + Lines.size() / kPieceBytes);
        std::vector<TPiece> Pieces(PieceCount);
        std::size_t Start = 0;
        for (std::size_t P = 0; P < PieceCount; ++P) {
            std::size_t End = P + 1 == PieceCount ? Lines.size() : Lines.size() / PieceCount * (P + 1);
            if (End < Start) End = Start;
            if (P + 1 < PieceCount) {
                const std::size_t Eol = Lines.find('\n', End);
                End = Eol == std::string_view::npos ? Lines.size() : Eol + 1;
            }
            Pieces[P].Text = Lines.substr(Start, End - Start);
            Pieces[P].ByShard.resize(FShards.size());
            Start = End;
        }
        // The line numbers each piece starts at.
        std::vector<std::uint64_t> LineCounts(PieceCount);
        OnThreads(PieceCount, [&](std::size_t P) {
            const std::string_view T = Pieces[P].Text;
            LineCounts[P] = static_cast<std::uint64_t>(std::count(T.begin(), T.end(), '\n'));
        });
        for (std::size_t P = 0; P < PieceCount; ++P) {
            Pieces[P].FirstLine = FLines + 1;
            FLines += LineCounts[P];
        }
        if (Last && !Lines.empty() && Lines.back() != '\n') ++FLines;  // a last line without its line feed

        OnThreads(PieceCount, [&](std::size_t P) { ParsePiece(Pieces[P]); });
        TFirstError First;
        for (TPiece& Piece : Pieces) {
            Piece.FirstRequest = FWorkload.Requests.size() + FSegmentRequests;
            FSegmentRequests += Piece.Requests;
            First.Offer(Piece.Error);
        }
        const std::uint64_t Total = FWorkload.Requests.size() + FSegmentRequests;
        if (Total > kMaxRequests) {
            First.Offer(TooMany(Pieces));
            std::rethrow_exception(First.Error);
        }
        FWorkload.Requests.resize(PlatformCast<std::size_t>(Total));
        FSegmentRequests = 0;

        std::vector<TFirstError> ShardErrors(FShards.size());
        OnThreads(FShards.size(), [&](std::size_t S) {
            for (const TPiece& Piece : Pieces) {
                const std::vector<TRecord>& Records = Piece.ByShard[S];
                for (std::size_t I = 0; I < Records.size(); ++I) {
                    const TRecord& R = Records[I];
                    if (R.Line >= First.Line) return;  // after an error the shard's work is moot
                    if (I + kPrefetchAhead < Records.size()) FShards[S].Prefetch(Records[I + kPrefetchAhead].Hash);
                    const std::uint64_t At = Piece.FirstRequest + R.Request;
                    try {
                        const std::uint32_t Local = FShards[S].Request(R, At);
                        FWorkload.Requests[PlatformCast<std::size_t>(At)] =
                            PlatformCast<std::uint32_t>(S << kLocalBits) | Local;
                    } catch (const TStudyInputError&) {
                        ShardErrors[S] = {R.Line, std::current_exception()};
                        return;
                    }
                }
            }
        });
        for (const TFirstError& E : ShardErrors) First.Offer(E);
        if (First.Error) std::rethrow_exception(First.Error);
    }

    void ParsePiece(TPiece& Piece) {
        TLineScratch Scratch;
        std::string Lower;
        const TSizeCache KeyRule;
        std::string_view Rest = Piece.Text;
        std::uint64_t Line = Piece.FirstLine;
        for (; !Rest.empty(); ++Line) {
            const std::size_t Eol = Rest.find('\n');
            const std::string_view Text = Rest.substr(0, Eol);
            Rest.remove_prefix(Eol == std::string_view::npos ? Rest.size() : Eol + 1);
            try {
                if (Text.size() > kMaxLineBytes) {
                    throw TStudyInputError(LinePosition(FFile, Line) + "a line longer than " +
                                           std::to_string(kMaxLineBytes) + " bytes");
                }
                const std::optional<TLineRequest> Request = FParse(Text, Line, Scratch);
                if (!Request) continue;
                std::string_view Name = Request->Name;
                if (Name.find('\0') != std::string_view::npos) {
                    // No file has such a name, and a directory lookup would stop at it: most likely
                    // binary records read as lines.
                    throw TStudyInputError(LinePosition(FFile, Line) + "a NUL byte in the name " + QuotedName(Name) +
                                           " (for binary records give --trace-format oracleGeneral)");
                }
                if (Name.data() < Piece.Text.data() ||
                    Name.data() + Name.size() > Piece.Text.data() + Piece.Text.size()) {
                    Name = Piece.Kept.emplace_back(Name);
                }
                const std::uint64_t Hash = KeyHash(Name, Lower, KeyRule);
                // The shard from the hash's high bits; the tables probe from its low bits.
                Piece.ByShard[PlatformCast<std::size_t>((Hash >> 40) % FShards.size())].push_back(
                    {Name, Line, Piece.Requests++, Hash, Request->Size});
            } catch (const TStudyInputError&) {
                Piece.Error = {Line, std::current_exception()};
                return;
            }
        }
    }

    // The error for the request past kMaxRequests, on its line.
    TFirstError TooMany(const std::vector<TPiece>& Pieces) const {
        for (const TPiece& Piece : Pieces) {
            if (Piece.FirstRequest + Piece.Requests <= kMaxRequests) continue;
            const std::uint64_t Local = kMaxRequests - Piece.FirstRequest;
            for (const auto& Records : Piece.ByShard) {
                for (const TRecord& R : Records) {
                    if (R.Request == Local) {
                        return {R.Line, std::make_exception_ptr(TStudyInputError(
                                            LinePosition(FFile, R.Line) + "more than " + std::to_string(kMaxRequests) +
                                            " requests, the most a sweep takes"))};
                    }
                }
            }
        }
        return {};
    }

    // The names in the order of their first request, and the requests renumbered to match.
    void Order() {
        struct TFirst {
            std::uint64_t Request;
            std::uint32_t Shard;
            std::uint32_t Local;
        };
        std::vector<TFirst> Firsts;
        for (std::uint32_t S = 0; S < FShards.size(); ++S) {
            const auto& Names = FShards[S].Names();
            for (std::uint32_t L = 0; L < Names.size(); ++L) Firsts.push_back({Names[L].FirstRequest, S, L});
        }
        std::sort(Firsts.begin(), Firsts.end(), [](const TFirst& A, const TFirst& B) { return A.Request < B.Request; });
        if (Firsts.size() > kMaxNames) {
            const TFirst& Over = Firsts[kMaxNames];
            throw TStudyInputError(LinePosition(FFile, FShards[Over.Shard].Names()[Over.Local].FirstLine) +
                                   "more than " + std::to_string(kMaxNames) + " distinct names");
        }
        std::vector<std::vector<std::uint32_t>> Global(FShards.size());
        for (std::size_t S = 0; S < FShards.size(); ++S) Global[S].resize(FShards[S].Names().size());
        FWorkload.Names.reserve(Firsts.size());
        FWorkload.Sizes.reserve(Firsts.size());
        for (const TFirst& F : Firsts) {
            TShardName& Name = FShards[F.Shard].Names()[F.Local];
            Global[F.Shard][F.Local] = PlatformCast<std::uint32_t>(FWorkload.Names.size());
            FWorkload.Names.push_back(std::move(Name.Name));
            FWorkload.Sizes.push_back(Name.Size);
        }
        std::vector<std::uint32_t>& Requests = FWorkload.Requests;
        const std::size_t Parts = std::min<std::size_t>(FThreads, 1 + Requests.size() / (std::size_t{1} << 20));
        OnThreads(Parts, [&](std::size_t P) {
            const std::size_t Begin = Requests.size() / Parts * P;
            const std::size_t End = P + 1 == Parts ? Requests.size() : Requests.size() / Parts * (P + 1);
            for (std::size_t I = Begin; I < End; ++I) {
                Requests[I] = Global[Requests[I] >> kLocalBits][Requests[I] & kMaxLocal];
            }
        });
    }

    TTraceSource& FSource;
    const std::string& FFile;
    const unsigned FThreads;
    const TLineParser& FParse;
    TWorkload& FWorkload;
    std::deque<TShard> FShards;
    std::uint64_t FLines = 0;  // lines read so far
    std::uint64_t FSegmentRequests = 0;
};

}  // namespace

std::string LinePosition(const std::string& File, std::uint64_t Line) {
    return PrintableName(File) + ":" + std::to_string(Line) + ": ";
}

void ReadTraceLines(TTraceSource& Source, const std::string& File, const std::string& Dir, unsigned Threads,
                    const THeaderTaker& TakeHeader, const TLineParser& Parse, TWorkload& Workload) {
    TLinesReader Reader(Source, File, Dir, Threads, Parse, Workload);
    Reader.Run(TakeHeader);
}

}  // namespace bcd::study
