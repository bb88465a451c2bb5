#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Files.h"
#include "platform/PlatformCast.h"
#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/BmpErrors.h"
#include "platform/graphics/BmpReader.h"
#include "platform/graphics/PixelConvert.h"
#include "platform/system/InputFile.h"

namespace bcd {

namespace {

std::string SystemReason(int Error) { return std::strerror(Error); }

// An open file, closed on every path.
class TFileHandle {
public:
    explicit TFileHandle(const std::string& Name) : FName(Name) {
        if (const int Error = FFile.Open(Name); Error != 0) {
            throw EFOpenError("Cannot open file " + FileNameForMessage(Name) + ": " + SystemReason(Error));
        }
    }

    // The size of a regular file; anything else cannot be opened as a bitmap file.
    [[nodiscard]] std::uint64_t Size() const {
        sys::TFileKind Kind = sys::TFileKind::Other;
        std::uint64_t Bytes = 0;
        if (const int Error = FFile.Query(Kind, Bytes); Error != 0) {
            throw EReadError("Cannot read file \"" + FName + "\": " + SystemReason(Error));
        }
        if (Kind == sys::TFileKind::Directory) {
            throw EFOpenError("Cannot open file " + FileNameForMessage(FName) + ": " + SystemReason(EISDIR));
        }
        if (Kind != sys::TFileKind::Regular) {
            throw EFOpenError("Cannot open file \"" + FName + "\": not a regular file");
        }
        return Bytes;
    }

    // Reads up to Count bytes at Offset; returns how many the file had.
    std::size_t ReadAt(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count) const {
        std::size_t Done = 0;
        while (Done < Count) {
            std::size_t Got = 0;
            if (const int Error = FFile.ReadAt(Offset + Done, Dest + Done, Count - Done, Got); Error != 0) {
                throw EReadError("Cannot read file \"" + FName + "\": " + SystemReason(Error));
            }
            if (Got == 0) {
                break;
            }
            Done += Got;
        }
        return Done;
    }

private:
    std::string FName;
    sys::TInputFile FFile;
};

// The reader's source for a file: reads straight into the caller's memory.
class TFileBmpSource final : public TBmpSource {
public:
    TFileBmpSource(const TFileHandle& File, const std::string& Name) : FFile(File), FName(Name) {}
    void Read(std::uint64_t Offset, std::uint8_t* Dest, std::size_t Count) override {
        if (FFile.ReadAt(Offset, Dest, Count) != Count) {
            ThrowInvalid(FName, "truncated pixel data (the file became shorter while it was read)");
        }
    }

private:
    const TFileHandle& FFile;
    const std::string& FName;
};

const char* FormatName(TPixelFormat F) {
    switch (F) {
    case pfDevice:
        return "pfDevice";
    case pf1bit:
        return "pf1bit";
    case pf4bit:
        return "pf4bit";
    case pf8bit:
        return "pf8bit";
    case pf15bit:
        return "pf15bit";
    case pf16bit:
        return "pf16bit";
    case pf24bit:
        return "pf24bit";
    case pf32bit:
        return "pf32bit";
    case pfCustom:
        return "pfCustom";
    }
    return "an unknown pixel format";
}

}  // namespace

TBitmap::TBitmap() : FImage(std::make_unique<TBitmapImage>()) {}

TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& Name) {
    const TFileHandle File(Name);
    const std::uint64_t Size = File.Size();
    std::unique_ptr<TBitmapImage> Image;
    if (Size == 0) {
        Image = std::make_unique<TBitmapImage>();
    } else {
        std::vector<std::uint8_t> Prefix(
            PlatformCast<std::size_t>(std::min<std::uint64_t>(Size, bmp_limits::kHeaderPrefixBytes)));
        Prefix.resize(File.ReadAt(0, Prefix.data(), Prefix.size()));
        const TBmpInfo Info = ParseBmpHeader(Prefix, Size, Name);
        TFileBmpSource Source(File, Name);
        Image = ReadBmpImage(Info, Source, Name);
    }
    FImage = std::move(Image);
    FEmptyFormat = pfDevice;
    FName = Name;
}

void TBitmap::LoadFromMemory(std::span<const std::uint8_t> Data, const std::string& Name) {
    auto Image = Data.empty() ? std::make_unique<TBitmapImage>() : ReadBmpFromMemory(Data, Name);
    FImage = std::move(Image);
    FEmptyFormat = pfDevice;
    FName = Name;
}

TPixelFormat TBitmap::PixelFormat() const noexcept {
    const TBitmapImage& I = *FImage;
    if (I.Width == 0) {
        return FEmptyFormat;
    }
    switch (I.Layout) {
    case TPixelLayout::Indexed:
        return I.BitCount == 1 ? pf1bit : I.BitCount == 4 ? pf4bit : pf8bit;
    case TPixelLayout::Masked16:
        return I.Masks == kMasks555 ? pf15bit : I.Masks == kMasks565 ? pf16bit : pfCustom;
    case TPixelLayout::Bgr24:
        return pf24bit;
    case TPixelLayout::Bgrx32:
    case TPixelLayout::Bgra32:
        return pf32bit;
    case TPixelLayout::Masked32:
        return pfCustom;
    }
    return pfCustom;
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
    TBitmapImage& I = *FImage;
    if (I.Width == 0) {
        FEmptyFormat = Value;
        return;
    }
    if (Value == pf32bit || Value == pf24bit) {
        try {
            if (Value == pf32bit) {
                ConvertToBgra32(I);
            } else {
                ConvertToBgr24(I);
            }
        } catch (const std::bad_alloc&) {
            // The conversions allocate the new pixels first, so the image is as it was.
            const std::uint64_t Bytes = RowStride(static_cast<std::uint64_t>(I.Width), Value == pf32bit ? 32 : 24) *
                                        static_cast<std::uint64_t>(I.Height);
            throw EOutOfMemory("Cannot convert bitmap \"" + FName + "\" to " + FormatName(Value) +
                               ": not enough memory for " + std::to_string(I.Width) + " x " + std::to_string(I.Height) +
                               " pixels (" + FormatBytes(Bytes) + ")");
        }
        return;
    }
    const TPixelFormat Current = PixelFormat();
    if (Value == Current) {
        return;
    }
    throw EInvalidGraphicOperation(std::string("Cannot convert a bitmap from ") + FormatName(Current) + " to " +
                                   FormatName(Value) + ": only pf24bit and pf32bit can be made from other formats");
}

int TBitmap::Width() const noexcept { return FImage->Width; }

int TBitmap::Height() const noexcept { return FImage->Height; }

std::uint8_t* TBitmap::ScanLine(int Y) { return const_cast<std::uint8_t*>(std::as_const(*this).ScanLine(Y)); }

const std::uint8_t* TBitmap::ScanLine(int Y) const {
    const TBitmapImage& I = *FImage;
    if (Y < 0 || Y >= I.Height) {
        throw EInvalidGraphicOperation("Scan line index " + std::to_string(Y) + " out of range (height " +
                                       std::to_string(I.Height) + ")");
    }
    const auto Row = static_cast<std::size_t>(I.BottomUp ? I.Height - 1 - Y : Y);
    return I.Row(Row);
}

int TBitmap::BitsPerPixel() const noexcept { return FImage->Width == 0 ? 0 : FImage->BitCount; }

std::ptrdiff_t TBitmap::Stride() const noexcept {
    const auto S = static_cast<std::ptrdiff_t>(FImage->Stride);
    return FImage->BottomUp ? -S : S;
}

std::span<const std::uint32_t> TBitmap::Palette() const noexcept {
    const TBitmapImage& I = *FImage;
    if (I.Width == 0 || I.Layout != TPixelLayout::Indexed) {
        return {};
    }
    return {I.Palette.data(), static_cast<std::size_t>(I.PaletteCount)};
}

}  // namespace bcd
