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

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/PlatformCast.h"
#include "platform/graphics/BmpReader.h"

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

}  // namespace

void DecodeHuffman1D(std::span<const std::uint8_t> Data, TBitmapImage& Image, const std::string& Name) {
    const auto W = static_cast<std::uint32_t>(Image.Width);
    const auto H = static_cast<std::uint32_t>(Image.Height);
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
}

}  // namespace bcd
