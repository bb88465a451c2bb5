#include "tools/study/TraceSource.h"

#include <zstd.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/system/InputFile.h"
#include "tools/Printable.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

constexpr std::array<unsigned char, 4> kZstdMagic{0x28, 0xB5, 0x2F, 0xFD};

bool EndsWith(const std::string& S, std::string_view Tail) {
    return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// The open file, read straight into the caller's buffer, no stdio in between. It may be a pipe.
class TFile {
public:
    explicit TFile(const std::string& Name) : FName(Name) {
        if (const int Error = FFile.OpenToStream(Name); Error != 0) {
            throw TStudyIoError("cannot open trace " + QuotedName(Name) + ": " + std::strerror(Error));
        }
        sys::TFileKind Kind = sys::TFileKind::Other;
        std::uint64_t Size = 0;
        if (const int Error = FFile.Query(Kind, Size); Error != 0) {
            throw TStudyIoError("cannot read trace " + QuotedName(Name) + ": " + std::strerror(Error));
        }
        if (Kind == sys::TFileKind::Directory) {
            throw TStudyIoError("cannot read trace " + QuotedName(Name) + ": it is a directory");
        }
        if (Kind == sys::TFileKind::Regular) FSize = Size;
    }

    std::size_t Read(std::span<char> Buffer) {
        std::size_t Filled = 0;
        while (Filled < Buffer.size()) {
            std::size_t Got = 0;
            const int Error =
                FFile.Read(reinterpret_cast<std::uint8_t*>(Buffer.data()) + Filled, Buffer.size() - Filled, Got);
            if (Error != 0) {
                throw TStudyIoError("cannot read trace " + QuotedName(FName) + ": " + std::strerror(Error));
            }
            if (Got == 0) break;
            Filled += Got;
        }
        return Filled;
    }
    [[nodiscard]] std::optional<std::uint64_t> Size() const noexcept { return FSize; }

private:
    std::string FName;
    sys::TInputFile FFile;
    std::optional<std::uint64_t> FSize;
};

// The first bytes of the file, read ahead to look for the zstd magic and handed out first.
class TPlainSource final : public TTraceSource {
public:
    TPlainSource(std::unique_ptr<TFile> File, std::vector<char> Head)
        : FFile(std::move(File)), FHead(std::move(Head)) {}
    std::size_t Read(std::span<char> Buffer) override {
        std::size_t Filled = 0;
        if (FHeadAt < FHead.size()) {
            Filled = std::min(Buffer.size(), FHead.size() - FHeadAt);
            std::memcpy(Buffer.data(), FHead.data() + FHeadAt, Filled);
            FHeadAt += Filled;
        }
        return Filled + FFile->Read(Buffer.subspan(Filled));
    }
    [[nodiscard]] std::optional<std::uint64_t> PlainSize() const noexcept override { return FFile->Size(); }

private:
    std::unique_ptr<TFile> FFile;
    std::vector<char> FHead;
    std::size_t FHeadAt = 0;
};

struct TDStreamFree {
    void operator()(ZSTD_DStream* Stream) const noexcept { ZSTD_freeDStream(Stream); }
};

class TZstdSource final : public TTraceSource {
public:
    TZstdSource(std::unique_ptr<TFile> File, std::vector<char> Head)
        : FFile(std::move(File)), FStream(ZSTD_createDStream()), FInput(std::move(Head)) {
        if (!FStream) throw std::bad_alloc();
        // Windows above 2^27 bytes (zstd --long) would let a small file ask for gigabytes.
        ZSTD_DCtx_setParameter(FStream.get(), ZSTD_d_windowLogMax, 27);
        FIn = {FInput.data(), FInput.size(), 0};
        const unsigned long long Content = ZSTD_getFrameContentSize(FInput.data(), FInput.size());
        if (Content != ZSTD_CONTENTSIZE_UNKNOWN && Content != ZSTD_CONTENTSIZE_ERROR) FPlainSize = Content;
    }
    std::size_t Read(std::span<char> Buffer) override {
        if (!FBroken.empty()) throw TTraceDataError(FBroken);
        ZSTD_outBuffer Out{Buffer.data(), Buffer.size(), 0};
        while (Out.pos < Out.size) {
            if (FIn.pos == FIn.size) {
                if (FEnd) break;
                FInput.resize(ZSTD_DStreamInSize());
                FInput.resize(FFile->Read(FInput));
                FIn = {FInput.data(), FInput.size(), 0};
                if (FInput.empty()) {
                    FEnd = true;
                    // zstd's hint is 0 exactly when a frame has just ended.
                    if (FLastHint != 0) return Broken("the zstd stream is cut off", Out.pos);
                    break;
                }
            }
            const std::size_t Hint = ZSTD_decompressStream(FStream.get(), &Out, &FIn);
            if (ZSTD_isError(Hint)) {
                return Broken(std::string("corrupt zstd data (") + ZSTD_getErrorName(Hint) + ")", Out.pos);
            }
            FLastHint = Hint;
        }
        return Out.pos;
    }
    [[nodiscard]] std::optional<std::uint64_t> PlainSize() const noexcept override { return FPlainSize; }

private:
    // The data decoded before the stream broke is handed out first, so that the reader knows the
    // record or line the break falls in; the next call raises What.
    std::size_t Broken(std::string What, std::size_t Decoded) {
        if (Decoded == 0) throw TTraceDataError(What);
        FBroken = std::move(What);
        return Decoded;
    }

    std::unique_ptr<TFile> FFile;
    std::unique_ptr<ZSTD_DStream, TDStreamFree> FStream;
    std::vector<char> FInput;
    ZSTD_inBuffer FIn{};
    std::size_t FLastHint = 1;  // nothing decoded yet: an empty file is not a whole stream
    bool FEnd = false;
    std::string FBroken;  // why the stream broke, once it has
    std::optional<std::uint64_t> FPlainSize;
};

}  // namespace

std::unique_ptr<TTraceSource> OpenTraceSource(const std::string& File) {
    auto Opened = std::make_unique<TFile>(File);
    // Enough for the magic and for a whole frame header (at most 18 bytes) with its content size.
    std::vector<char> Head(18);
    Head.resize(Opened->Read(Head));
    const bool Magic =
        Head.size() >= kZstdMagic.size() && std::memcmp(Head.data(), kZstdMagic.data(), kZstdMagic.size()) == 0;
    if (EndsWith(File, ".zst") && !Magic) {
        throw TStudyInputError(PrintableName(File) + ": not a zstd stream (its name ends in .zst)");
    }
    if (Magic) return std::make_unique<TZstdSource>(std::move(Opened), std::move(Head));
    return std::make_unique<TPlainSource>(std::move(Opened), std::move(Head));
}

}  // namespace bcd::study
