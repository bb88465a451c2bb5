// Huffman 1D pixel data of OS/2 2.x bitmaps (compression 3 with an OS/2 header): the
// one-dimensional modified Huffman code of ITU-T T.4, decoded by libtiff's CCITT Group 3 decoder.
//
// libtiff decodes only what a TIFF file holds, so the data is handed to it as the one strip of a
// small TIFF made up in memory: a header and one directory (width, height, 1 bit per pixel, Group
// 3 compression with one-dimensional coding, T4Options 0), followed by the bitmap's data as it
// is. The decoder then reads it as T.4 lays a page out: every row is preceded by an end-of-line
// code (EOL, eleven 0 bits and a 1), the first row too; fill bits (0s) may come before any EOL,
// which makes byte-aligned EOLs and rows padded to bytes readable as well; rows are otherwise not
// aligned. Codes are read from the most significant bit of each byte, as the BMP format packs
// its 1-bit rows. The rows come in the order the bitmap stores them (bottom-up). A row starts
// with a white run; white pixels become index 0, black pixels index 1. Whatever follows the last
// row (the return-to-control sequence of six EOLs, padding) is not read.
//
// libtiff's decoder carries on after a bad code or a row whose runs do not add up to its width,
// filling in what it could not read, and says so through its warning and error handlers. Any such
// message refuses the file, as does data that ends before the last row: made-up pixels are not
// the file's picture.
//
// libtiff also skips whatever comes before an EOL, codes and garbage alike. So once it has
// decoded every row, the framing is walked with T.4's code tables (HuffmanCodes.h): before each
// EOL only fill (0 bits) may come, both before the first row and between the end of a row's codes
// and the next EOL. Anything else is data the picture would silently lose, and refuses the file.

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/PlatformCast.h"
#include "platform/graphics/BmpDecoders.h"
#include "platform/graphics/BmpErrors.h"
#include "platform/graphics/HuffmanCodes.h"

namespace bcd {

namespace {

// The TIFF around the data: an 8-byte header, one directory of kEntries 12-byte entries between
// its entry count and the offset of the next directory, then the data.
constexpr std::size_t kEntries = 11;
constexpr std::size_t kTiffHeaderBytes = 8 + 2 + kEntries * 12 + 4;

void Put16(std::vector<std::uint8_t>& Out, std::uint32_t V) {
    Out.push_back(static_cast<std::uint8_t>(V & 0xFF));
    Out.push_back(static_cast<std::uint8_t>((V >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& Out, std::uint32_t V) {
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}

// A little-endian TIFF header and directory for a Width x Height 1-bit image whose one strip of
// DataBytes bytes follows them.
std::vector<std::uint8_t> TiffHeader(std::uint32_t Width, std::uint32_t Height, std::uint32_t DataBytes) {
    constexpr std::uint32_t kShort = 3;
    constexpr std::uint32_t kLong = 4;
    std::vector<std::uint8_t> H = {'I', 'I', 42, 0};
    Put32(H, 8);  // the directory follows
    Put16(H, kEntries);
    const auto Entry = [&H](std::uint32_t Tag, std::uint32_t Type, std::uint32_t Value) {
        Put16(H, Tag);
        Put16(H, Type);
        Put32(H, 1);      // one value, held in the entry itself
        Put32(H, Value);  // a SHORT takes the first two bytes (little-endian: the same as a LONG)
    };
    // In ascending order of tags, as TIFF requires.
    Entry(TIFFTAG_IMAGEWIDTH, kLong, Width);
    Entry(TIFFTAG_IMAGELENGTH, kLong, Height);
    Entry(TIFFTAG_BITSPERSAMPLE, kShort, 1);
    Entry(TIFFTAG_COMPRESSION, kShort, COMPRESSION_CCITTFAX3);
    Entry(TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE);
    Entry(TIFFTAG_FILLORDER, kShort, FILLORDER_MSB2LSB);
    Entry(TIFFTAG_STRIPOFFSETS, kLong, static_cast<std::uint32_t>(kTiffHeaderBytes));
    Entry(TIFFTAG_SAMPLESPERPIXEL, kShort, 1);
    Entry(TIFFTAG_ROWSPERSTRIP, kLong, Height);
    Entry(TIFFTAG_STRIPBYTECOUNTS, kLong, DataBytes);
    Entry(TIFFTAG_T4OPTIONS, kLong, 0);  // one-dimensional coding, no uncompressed mode
    Put32(H, 0);                         // no next directory
    return H;
}

// The made-up file: the header, then the bitmap's data, read by offset.
struct TTiffFile {
    std::vector<std::uint8_t> Header;
    std::span<const std::uint8_t> Data;
    std::uint64_t Position = 0;

    [[nodiscard]] std::uint64_t Size() const noexcept { return Header.size() + Data.size(); }
};

extern "C" tmsize_t TiffRead(thandle_t Handle, void* Dest, tmsize_t Count) {
    auto& F = *static_cast<TTiffFile*>(Handle);
    auto* Out = static_cast<std::uint8_t*>(Dest);
    std::uint64_t Left = Count < 0 ? 0 : static_cast<std::uint64_t>(Count);
    std::uint64_t Done = 0;
    while (Left != 0 && F.Position < F.Size()) {
        const bool InHeader = F.Position < F.Header.size();
        const std::uint8_t* From =
            InHeader ? F.Header.data() + F.Position : F.Data.data() + (F.Position - F.Header.size());
        const std::uint64_t Avail = InHeader ? F.Header.size() - F.Position : F.Size() - F.Position;
        const std::uint64_t N = std::min(Left, Avail);
        std::memcpy(Out + Done, From, PlatformCast<std::size_t>(N));  // at most what is in memory
        Done += N;
        Left -= N;
        F.Position += N;
    }
    return static_cast<tmsize_t>(Done);
}

extern "C" tmsize_t TiffWrite(thandle_t /*Handle*/, void* /*Data*/, tmsize_t /*Count*/) { return -1; }

extern "C" toff_t TiffSeek(thandle_t Handle, toff_t Offset, int Whence) {
    auto& F = *static_cast<TTiffFile*>(Handle);
    const std::uint64_t Base = Whence == SEEK_CUR ? F.Position : Whence == SEEK_END ? F.Size() : 0;
    F.Position = Base + Offset;  // reads past the end give nothing
    return F.Position;
}

extern "C" int TiffClose(thandle_t /*Handle*/) { return 0; }

extern "C" toff_t TiffSize(thandle_t Handle) { return static_cast<TTiffFile*>(Handle)->Size(); }

extern "C" int TiffMap(thandle_t /*Handle*/, void** /*Base*/, toff_t* /*Size*/) { return 0; }

extern "C" void TiffUnmap(thandle_t /*Handle*/, void* /*Base*/, toff_t /*Size*/) {}

// The first message libtiff gave, errors and warnings alike.
struct TTiffLog {
    char Message[256] = {};
    bool Any = false;
};

// libtiff's messages are printf formats with their arguments.
extern "C" __attribute__((format(printf, 4, 0))) int TiffMessage(TIFF* /*Tiff*/, void* User, const char* /*Module*/,
                                                                 const char* Format, va_list Args) {
    auto& Log = *static_cast<TTiffLog*>(User);
    if (!Log.Any) {
        std::vsnprintf(Log.Message, sizeof Log.Message, Format, Args);
        Log.Any = true;
    }
    return 1;  // handled: nothing is printed
}

// libtiff's open options and handle, freed on every path.
class TTiff {
public:
    TTiff(TTiffFile& File, TTiffLog& Log) : FOptions(TIFFOpenOptionsAlloc()) {
        if (FOptions == nullptr) {
            return;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(FOptions, TiffMessage, &Log);
        TIFFOpenOptionsSetWarningHandlerExtR(FOptions, TiffMessage, &Log);
        // "r": read; "m": no memory mapping (the made-up file is two pieces).
        FTiff = TIFFClientOpenExt("Huffman 1D data", "rm", &File, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                  TiffMap, TiffUnmap, FOptions);
    }
    TTiff(const TTiff&) = delete;
    TTiff& operator=(const TTiff&) = delete;
    ~TTiff() {
        if (FTiff != nullptr) {
            TIFFClose(FTiff);
        }
        if (FOptions != nullptr) {
            TIFFOpenOptionsFree(FOptions);
        }
    }
    [[nodiscard]] TIFF* Get() const noexcept { return FTiff; }

private:
    TIFFOpenOptions* FOptions;
    TIFF* FTiff = nullptr;
};

// The codes of one colour by their bits: the key of a code of N bits is its value with a 1 bit
// above them, so that codes of different lengths never share a key.
constexpr int kMaxCodeBits = 13;

struct TCodeTable {
    std::array<std::int16_t, std::size_t{1} << (kMaxCodeBits + 1)> Run{};  // -1: no code

    explicit TCodeTable(std::span<const t4::TCode> Codes) {
        Run.fill(-1);
        for (const auto& Table : {Codes, std::span<const t4::TCode>(t4::kExtendedMakeUpCodes)}) {
            for (const t4::TCode& C : Table) {
                std::size_t Key = 1;
                for (const char* B = C.Bits; *B != 0; ++B) {
                    Key = Key * 2 + (*B == '1' ? 1 : 0);
                }
                Run[Key] = static_cast<std::int16_t>(C.Run);
            }
        }
    }
};

// The data's bits, most significant first.
class TBits {
public:
    explicit TBits(std::span<const std::uint8_t> Data) : FData(Data) {}
    [[nodiscard]] bool AtEnd() const noexcept { return FAt >= FData.size() * 8; }
    // The next bit; 0 past the end (callers check AtEnd where it matters).
    unsigned Next() noexcept {
        if (AtEnd()) {
            ++FAt;
            return 0;
        }
        const unsigned Bit = (static_cast<unsigned>(FData[PlatformCast<std::size_t>(FAt / 8)]) >> (7 - FAt % 8)) & 1u;
        ++FAt;
        return Bit;
    }
    // Skips 0 bits up to the next 1 bit or the end; returns how many.
    std::uint64_t SkipZeros() noexcept {
        const std::uint64_t From = FAt;
        while (!AtEnd() &&
               ((static_cast<unsigned>(FData[PlatformCast<std::size_t>(FAt / 8)]) >> (7 - FAt % 8)) & 1u) == 0) {
            ++FAt;
        }
        return FAt - From;
    }

private:
    std::span<const std::uint8_t> FData;
    std::uint64_t FAt = 0;
};

// One run of the colour Table holds: make-up codes, then a terminating code. False when the bits
// are no code of that colour (libtiff has then complained already).
bool ReadRun(TBits& Bits, const TCodeTable& Table, std::uint64_t& Run) {
    for (;;) {
        std::size_t Key = 1;
        int Found = -1;
        for (int N = 0; N < kMaxCodeBits && !Bits.AtEnd(); ++N) {
            Key = Key * 2 + Bits.Next();
            Found = Table.Run[Key];
            if (Found >= 0) {
                break;
            }
        }
        if (Found < 0) {
            return false;
        }
        Run += static_cast<std::uint64_t>(Found);
        if (Found < 64) {
            return true;
        }
    }
}

// Only fill before each EOL; rows in the order the data stores them, as in libtiff's messages.
void CheckFraming(std::span<const std::uint8_t> Data, std::uint32_t Width, std::uint32_t Height,
                  const std::string& Name) {
    static const TCodeTable White(t4::kWhiteCodes);
    static const TCodeTable Black(t4::kBlackCodes);
    TBits Bits(Data);
    for (std::uint32_t R = 0; R < Height; ++R) {
        if (Bits.SkipZeros() < static_cast<std::uint64_t>(t4::kEolZeros) || Bits.AtEnd()) {
            ThrowInvalid(Name, R == 0 ? std::string("bad Huffman 1D data: bits other than fill before the first EOL")
                                      : "bad Huffman 1D data: bits other than fill between the end of row " +
                                            std::to_string(R - 1) + " and the next EOL");
        }
        Bits.Next();  // the EOL's 1
        std::uint64_t X = 0;
        for (bool IsWhite = true; X < Width; IsWhite = !IsWhite) {
            if (!ReadRun(Bits, IsWhite ? White : Black, X)) {
                ThrowInvalid(Name, "bad Huffman 1D data at row " + std::to_string(R));
            }
        }
    }
}

}  // namespace

void DecodeHuffman1D(std::span<const std::uint8_t> Data, TBitmapImage& Image, const std::string& Name) {
    const auto W = static_cast<std::uint32_t>(Image.Width);
    const auto H = static_cast<std::uint32_t>(Image.Height);
    // No data at all: libtiff would only complain about the byte count of the TIFF made up
    // around it, a field the file does not have.
    if (Data.empty()) {
        ThrowInvalid(Name, "truncated Huffman 1D data at row 0");
    }
    // A classic TIFF counts the strip's bytes in 32 bits. The code of a valid image is far shorter
    // (under 5 bits per pixel, EOLs included, and at most 2^29 pixels), so longer data ends in
    // bytes that are never read.
    constexpr std::uint64_t kMaxData = std::numeric_limits<std::uint32_t>::max() - kTiffHeaderBytes;
    TTiffFile File;
    File.Data = Data.first(static_cast<std::size_t>(std::min<std::uint64_t>(Data.size(), kMaxData)));
    File.Header = TiffHeader(W, H, PlatformCast<std::uint32_t>(File.Data.size()));
    TTiffLog Log;
    const TTiff Tiff(File, Log);
    const auto Said = [&Log] { return Log.Any ? std::string(" (libtiff: ") + Log.Message + ")" : std::string(); };
    if (Tiff.Get() == nullptr || Log.Any) {
        ThrowInvalid(Name, "cannot decode Huffman 1D data" + Said());
    }
    for (std::uint32_t R = 0; R < H; ++R) {
        std::uint8_t* Row = Image.Row(R);
        std::memset(Row, 0, Image.Stride);  // the decoder leaves the bits after the last pixel as they are
        const int Got = TIFFReadScanline(Tiff.Get(), Row, R, 0);
        if (Got < 0) {
            ThrowInvalid(Name, "truncated Huffman 1D data at row " + std::to_string(R) + Said());
        }
        if (Log.Any) {
            ThrowInvalid(Name, "bad Huffman 1D data at row " + std::to_string(R) + Said());
        }
    }
    CheckFraming(File.Data, W, H, Name);
}

}  // namespace bcd
