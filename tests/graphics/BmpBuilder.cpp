#include "tests/graphics/BmpBuilder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/PlatformCast.h"

namespace bcd::test {

void Put16(TBytes& Out, std::uint32_t V) {
    Out.push_back(static_cast<std::uint8_t>(V & 0xFF));
    Out.push_back(static_cast<std::uint8_t>((V >> 8) & 0xFF));
}

void Put32(TBytes& Out, std::uint32_t V) {
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}

TBytes BuildBmp(const TBmpFields& S) {
    TBytes Header;  // the info header
    Put32(Header, S.HeaderSize);
    if (S.HeaderSize == 12) {
        Put16(Header, static_cast<std::uint32_t>(S.Width));
        Put16(Header, static_cast<std::uint32_t>(S.Height));
        Put16(Header, 1);
        Put16(Header, S.BitCount);
    } else {
        Put32(Header, static_cast<std::uint32_t>(S.Width));
        Put32(Header, static_cast<std::uint32_t>(S.Height));
        Put16(Header, 1);
        Put16(Header, S.BitCount);
        Put32(Header, S.Compression);
        Put32(Header, S.SizeImage);
        Put32(Header, 2835);  // 72 dpi
        Put32(Header, 2835);
        Put32(Header, S.ColorsUsed);
        Put32(Header, 0);
        const bool Windows = S.HeaderSize == 52 || S.HeaderSize == 56 || S.HeaderSize >= 108;
        if (Windows) {
            for (std::size_t M = 0; M < (S.HeaderSize == 52 ? 3u : 4u); ++M) {
                Put32(Header, M < S.Masks.size() ? S.Masks[M] : 0);
            }
        }
        if (S.HeaderSize >= 108) {
            Put32(Header, S.CsType);
            for (const std::int32_t E : S.Endpoints) {
                Put32(Header, static_cast<std::uint32_t>(E));
            }
            for (const std::uint32_t G : S.Gamma) {
                Put32(Header, G);
            }
        }
        Header.resize(S.HeaderSize, 0);  // shorter OS/2 headers cut the fields above
    }
    if (S.HeaderSize == 40) {
        for (std::uint32_t Mask : S.Masks) {
            Put32(Header, Mask);
        }
    }
    const bool Core = S.HeaderSize == 12;
    for (std::uint32_t C : S.Palette) {
        Header.push_back(static_cast<std::uint8_t>(C & 0xFF));
        Header.push_back(static_cast<std::uint8_t>((C >> 8) & 0xFF));
        Header.push_back(static_cast<std::uint8_t>((C >> 16) & 0xFF));
        if (!Core) {
            Header.push_back(0);
        }
    }
    const auto Start = PlatformCast<std::uint32_t>(14 + Header.size());
    const auto End = PlatformCast<std::uint32_t>(Start + S.Pixels.size());
    if (S.HeaderSize >= 124) {
        // The intent, then the profile's place counted from the info header's start, and its size.
        TBytes V5;
        Put32(V5, S.Intent);
        Put32(V5, S.ProfileData.value_or(End - 14));
        Put32(V5, S.ProfileSize.value_or(PlatformCast<std::uint32_t>(S.Profile.size())));
        std::copy(V5.begin(), V5.end(), Header.begin() + 108);
    }
    TBytes File;
    Put16(File, S.Signature.value_or(0x4D42));
    Put32(File, PlatformCast<std::uint32_t>(End + S.Profile.size()));
    Put32(File, 0);
    Put32(File, S.Offset.value_or(Start));
    File.insert(File.end(), Header.begin(), Header.end());
    File.insert(File.end(), S.Pixels.begin(), S.Pixels.end());
    File.insert(File.end(), S.Profile.begin(), S.Profile.end());
    return File;
}

TBytes PackRows(int BitCount, const std::vector<std::vector<std::uint32_t>>& Rows, bool BottomUp) {
    TBytes Out;
    for (std::size_t I = 0; I < Rows.size(); ++I) {
        const auto& Row = Rows[BottomUp ? Rows.size() - 1 - I : I];
        TBytes Line;
        if (BitCount < 8) {
            const std::size_t Bits = Row.size() * static_cast<std::size_t>(BitCount);
            Line.assign((Bits + 7) / 8, 0);
            for (std::size_t X = 0; X < Row.size(); ++X) {
                const std::size_t Bit = X * static_cast<std::size_t>(BitCount);
                const auto Shift = static_cast<unsigned>(8 - BitCount - static_cast<int>(Bit % 8));
                Line[Bit / 8] = static_cast<std::uint8_t>(Line[Bit / 8] | (Row[X] << Shift));
            }
        } else {
            for (std::uint32_t V : Row) {
                for (int B = 0; B < BitCount / 8; ++B) {
                    Line.push_back(static_cast<std::uint8_t>((V >> (8 * B)) & 0xFF));
                }
            }
        }
        while (Line.size() % 4 != 0) {
            Line.push_back(0);
        }
        Out.insert(Out.end(), Line.begin(), Line.end());
    }
    return Out;
}

TTempFile::TTempFile(const std::string& Stem, const TBytes& Data) {
    // A tag drawn once per process keeps the files of test programs that run at the same time apart.
    static const std::string Tag = std::to_string(std::random_device{}());
    FPath = (std::filesystem::temp_directory_path() / ("bcd-" + Tag + "-" + Stem)).string();
    std::ofstream Out(FPath, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    if (!Out) {
        throw std::runtime_error("cannot write " + FPath);
    }
}

TTempFile::~TTempFile() { std::remove(FPath.c_str()); }

}  // namespace bcd::test
