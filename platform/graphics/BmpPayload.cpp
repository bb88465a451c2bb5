// JPEG and PNG payloads of BMP files (compressions 4 and 5), decoded with libjpeg-turbo and
// libpng. A JPEG gives a 24-bit image (blue, green, red), a PNG a 32-bit one with its alpha.
// Both store their rows top-down.
//
// Both libraries can make an image out of a stream that is cut or damaged: libjpeg fills what it
// lacks with grey and only warns, libpng's simplified interface drops an ancillary chunk whose
// CRC is wrong and never reads past the image data. A payload with missing or corrupt data is
// refused here instead: an image of made-up pixels is not the file's image.

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include "platform/PlatformCast.h"
#include "platform/graphics/BmpDecoders.h"
#include "platform/graphics/BmpErrors.h"

namespace bcd {

namespace {

std::unique_ptr<TBitmapImage> NewTopDownImage(int Width, int Height, int BitCount, TPixelLayout Layout,
                                              const std::string& Name) {
    auto Image = std::make_unique<TBitmapImage>();
    Image->Width = Width;
    Image->Height = Height;
    Image->BottomUp = false;
    Image->BitCount = BitCount;
    Image->Layout = Layout;
    // The header's limit on the image keeps a row far below 4 GiB.
    Image->Stride =
        PlatformCast<std::size_t>(RowStride(static_cast<std::uint64_t>(Width), static_cast<std::uint64_t>(BitCount)));
    Image->Pixels = AllocatePixels(Image->Stride * static_cast<std::size_t>(Height), false, Width, Height, Name);
    return Image;
}

void CheckSize(const char* Kind, std::uint64_t GotW, std::uint64_t GotH, int Width, int Height,
               const std::string& Name) {
    if (GotW != static_cast<std::uint64_t>(Width) || GotH != static_cast<std::uint64_t>(Height)) {
        ThrowInvalid(Name, std::string(Kind) + " payload of " + std::to_string(GotW) + " x " + std::to_string(GotH) +
                               " pixels differs from the header's " + std::to_string(Width) + " x " +
                               std::to_string(Height));
    }
}

// libjpeg reports errors through a callback that must not return. It jumps back to the setjmp in
// the one function below that calls libjpeg; between the two lie only libjpeg's C frames and no
// object with a destructor.
struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr Info) {
    auto* Err = reinterpret_cast<TJpegError*>(Info->err);
    if (Info->err->msg_code == JWRN_EXTRANEOUS_DATA) {
        // libjpeg counts the bytes it skipped after its bit buffer's read-ahead, which is 32 bits
        // in a 32-bit build and 64 in a 64-bit one: the count would differ between builds for one
        // file, so the message leaves it out.
        std::snprintf(Err->Message, sizeof Err->Message, "Corrupt JPEG data: extraneous bytes before marker 0x%02x",
                      static_cast<unsigned>(Info->err->msg_parm.i[1]) & 0xFFu);
    } else {
        (*Info->err->format_message)(Info, Err->Message);
    }
    std::longjmp(Err->Jump, 1);
}

// libjpeg's warnings (JWRN_* in jerror.h) mostly say that data is missing or corrupt, and libjpeg
// then carries on with made-up data. Only these, about what is merely unusual and leaves every
// pixel as the file describes it, are accepted; every other warning refuses the file, also one
// this list does not know (from a later libjpeg). docs/bmp.md gives the decision for each code.
bool IsHarmlessJpegWarning(int Code) noexcept {
    switch (Code) {
    case JWRN_ADOBE_XFORM:     // an unknown Adobe colour transform code, read as YCbCr as usual
    case JWRN_JFIF_MAJOR:      // a JFIF version other than 1.x: the marker holds no pixel data
    case JWRN_NOT_SEQUENTIAL:  // scan parameters a sequential file does not use (some hold zeros)
    case JWRN_BOGUS_ICC:       // a damaged ICC profile marker: profiles are not read
        return true;
    default:
        return false;
    }
}

extern "C" void JpegEmitMessage(j_common_ptr Info, int Level) {
    if (Level < 0 && !IsHarmlessJpegWarning(Info->err->msg_code)) {
        JpegErrorExit(Info);
    }
}

extern "C" void JpegOutputMessage(j_common_ptr /*Info*/) {}

// The libjpeg work: header (phase 1, then the caller allocates), then the rows (phase 2). Returns
// false with Err.Message set when libjpeg failed. Plain data only, see TJpegError.
enum class TJpegPhase { Header, Rows };
bool RunJpeg(jpeg_decompress_struct& Info, TJpegError& Err, TJpegPhase Phase, std::uint8_t* Pixels,
             std::size_t Stride) {
    if (setjmp(Err.Jump) != 0) {
        return false;
    }
    if (Phase == TJpegPhase::Header) {
        jpeg_read_header(&Info, TRUE);
        if (Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK) {
            std::snprintf(Err.Message, sizeof Err.Message, "CMYK JPEG payloads are not supported");
            return false;
        }
        Info.out_color_space = JCS_EXT_BGR;
        return true;
    }
    jpeg_start_decompress(&Info);
    while (Info.output_scanline < Info.output_height) {
        JSAMPROW Row = Pixels + PlatformCast<std::size_t>(Info.output_scanline) * Stride;
        jpeg_read_scanlines(&Info, &Row, 1);
    }
    jpeg_finish_decompress(&Info);
    return true;
}

// Owns the libjpeg decompressor.
class TJpegDecoder {
public:
    TJpegDecoder() {
        Info.err = jpeg_std_error(&Err.Manager);
        Err.Manager.error_exit = JpegErrorExit;
        Err.Manager.emit_message = JpegEmitMessage;
        Err.Manager.output_message = JpegOutputMessage;
        Err.Message[0] = '\0';
        // jpeg_create_decompress only fails on a library version mismatch or out of memory.
        if (setjmp(Err.Jump) != 0) {
            Created = false;
            return;
        }
        jpeg_create_decompress(&Info);
        Created = true;
        Info.mem->max_memory_to_use = static_cast<long>(bmp_limits::kMaxJpegWorkingMemory);
    }
    TJpegDecoder(const TJpegDecoder&) = delete;
    TJpegDecoder& operator=(const TJpegDecoder&) = delete;
    ~TJpegDecoder() {
        if (Created) {
            jpeg_destroy_decompress(&Info);
        }
    }

    jpeg_decompress_struct Info{};
    TJpegError Err{};
    bool Created = false;
};

}  // namespace

std::unique_ptr<TBitmapImage> DecodeJpegPayload(std::span<const std::uint8_t> Data, int Width, int Height,
                                                const std::string& Name) {
    if (Data.empty()) {
        ThrowInvalid(Name, "truncated JPEG payload (no data)");
    }
    TJpegDecoder Decoder;
    if (!Decoder.Created) {
        ThrowInvalid(Name, std::string("JPEG decoder: ") + Decoder.Err.Message);
    }
    // libjpeg counts the bytes in an unsigned long, 32 bits on Windows.
    if (!std::in_range<unsigned long>(Data.size())) {
        ThrowInvalid(Name, "JPEG payload of " + FormatBytes(Data.size()) + " is too large for the JPEG decoder");
    }
    jpeg_mem_src(&Decoder.Info, Data.data(), PlatformCast<unsigned long>(Data.size()));
    if (!RunJpeg(Decoder.Info, Decoder.Err, TJpegPhase::Header, nullptr, 0)) {
        ThrowInvalid(Name, std::string("bad JPEG payload: ") + Decoder.Err.Message);
    }
    CheckSize("JPEG", Decoder.Info.image_width, Decoder.Info.image_height, Width, Height, Name);
    auto Image = NewTopDownImage(Width, Height, 24, TPixelLayout::Bgr24, Name);
    if (!RunJpeg(Decoder.Info, Decoder.Err, TJpegPhase::Rows, Image->Pixels.Data(), Image->Stride)) {
        if (Decoder.Err.Manager.msg_code == JERR_OUT_OF_MEMORY) {
            ThrowOutOfMemory(
                Name, Width, Height,
                "the JPEG decoder's working memory, up to " + FormatBytes(bmp_limits::kMaxJpegWorkingMemory));
        }
        if (Decoder.Err.Manager.msg_code == JERR_NO_BACKING_STORE) {
            // libjpeg has no files to spill to, so a progressive picture whose coefficients do
            // not fit the working memory cannot be decoded.
            ThrowInvalid(Name, "JPEG payload of " + std::to_string(Width) + " x " + std::to_string(Height) +
                                   " pixels needs more than the " + FormatBytes(bmp_limits::kMaxJpegWorkingMemory) +
                                   " of working memory the reader allows");
        }
        ThrowInvalid(Name, std::string("bad JPEG payload: ") + Decoder.Err.Message + " (after " +
                               std::to_string(Decoder.Info.output_scanline) + " of " + std::to_string(Height) +
                               " rows)");
    }
    // Row padding is not written by the decoder; give it a defined value.
    const std::size_t Used = static_cast<std::size_t>(Width) * 3;
    if (Used != Image->Stride) {
        for (std::size_t R = 0; R < static_cast<std::size_t>(Height); ++R) {
            std::memset(Image->Row(R) + Used, 0, Image->Stride - Used);
        }
    }
    return Image;
}

namespace {

std::uint32_t Big32(std::span<const std::uint8_t> B, std::size_t At) {
    return (static_cast<std::uint32_t>(B[At]) << 24) | (static_cast<std::uint32_t>(B[At + 1]) << 16) |
           (static_cast<std::uint32_t>(B[At + 2]) << 8) | B[At + 3];
}

// A chunk type for messages: its four letters, anything else as '?'.
std::string ChunkType(std::span<const std::uint8_t> B, std::size_t At) {
    std::string T;
    for (std::size_t I = At; I < At + 4; ++I) {
        const auto C = static_cast<char>(B[I]);
        T += (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') ? C : '?';
    }
    return T;
}

// The chunks of a PNG stream up to IEND: each within the payload and its CRC right. Bytes after
// IEND are ignored, as image readers commonly do; the image data itself (the compressed stream
// and its checksum) is libpng's to check.
void CheckPngChunks(std::span<const std::uint8_t> Data, const std::string& Name) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (Data.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), Data.begin())) {
        ThrowInvalid(Name, "bad PNG payload: no PNG signature");
    }
    constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;  // the PNG format's limit
    std::size_t At = kSignature.size();
    for (;;) {
        const std::size_t Left = Data.size() - At;
        if (Left == 0) {
            ThrowInvalid(Name,
                         "truncated PNG payload: it ends before its IEND chunk (" + std::to_string(At) + " bytes)");
        }
        if (Left < 12) {
            ThrowInvalid(Name, "truncated PNG payload: the chunk at byte " + std::to_string(At) + " is cut");
        }
        const std::uint32_t Length = Big32(Data, At);
        const std::string Type = ChunkType(Data, At + 4);
        if (Length > kMaxChunkLength) {
            ThrowInvalid(Name, "bad PNG payload: chunk " + Type + " at byte " + std::to_string(At) + " declares " +
                                   std::to_string(Length) + " bytes");
        }
        if (Length > Left - 12) {
            ThrowInvalid(Name, "truncated PNG payload: chunk " + Type + " at byte " + std::to_string(At) + " needs " +
                                   std::to_string(Length + std::uint64_t{12}) + " bytes, " + std::to_string(Left) +
                                   " are left");
        }
        const auto Crc = static_cast<std::uint32_t>(crc32(0, Data.data() + At + 4, Length + 4));
        if (Crc != Big32(Data, At + 8 + Length)) {
            ThrowInvalid(Name, "bad PNG payload: CRC error in chunk " + Type + " at byte " + std::to_string(At));
        }
        At += 12 + std::size_t{Length};
        if (Type == "IEND") {
            return;
        }
    }
}

}  // namespace

std::unique_ptr<TBitmapImage> DecodePngPayload(std::span<const std::uint8_t> Data, int Width, int Height,
                                               const std::string& Name) {
    CheckPngChunks(Data, Name);
    // libpng's simplified interface catches its own errors and reports them in the message.
    png_image Png;
    std::memset(&Png, 0, sizeof Png);
    Png.version = PNG_IMAGE_VERSION;
    struct TFreeOnExit {
        png_image& P;
        ~TFreeOnExit() { png_image_free(&P); }
    } FreeOnExit{Png};
    if (png_image_begin_read_from_memory(&Png, Data.data(), Data.size()) == 0) {
        ThrowInvalid(Name, std::string("bad PNG payload: ") + Png.message);
    }
    CheckSize("PNG", Png.width, Png.height, Width, Height, Name);
    Png.format = PNG_FORMAT_BGRA;
    auto Image = NewTopDownImage(Width, Height, 32, TPixelLayout::Bgra32, Name);
    if (png_image_finish_read(&Png, nullptr, Image->Pixels.Data(), static_cast<png_int_32>(Image->Stride), nullptr) ==
        0) {
        ThrowInvalid(Name, std::string("bad PNG payload: ") + Png.message);
    }
    return Image;
}

}  // namespace bcd
