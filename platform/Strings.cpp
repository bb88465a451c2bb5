#include "platform/Strings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "platform/Utf8.h"

namespace bcd {
namespace {

struct TCaseMapping {
    char32_t From;
    char32_t To;
};

constexpr TCaseMapping LowerTable[] = {
#include "platform/UnicodeLowerTable.inc"
};

static_assert(std::is_sorted(std::begin(LowerTable), std::end(LowerTable),
                             [](const TCaseMapping& A, const TCaseMapping& B) { return A.From < B.From; }));

char32_t SimpleLower(char32_t C) {
    const auto* It = std::lower_bound(std::begin(LowerTable), std::end(LowerTable), C,
                                      [](const TCaseMapping& M, char32_t V) { return M.From < V; });
    return (It != std::end(LowerTable) && It->From == C) ? It->To : C;
}

void AppendUtf8(std::string& Out, char32_t C) {
    auto Byte = [](char32_t V) { return static_cast<char>(static_cast<unsigned char>(V)); };
    if (C < 0x80) {
        Out += Byte(C);
    } else if (C < 0x800) {
        Out += Byte(0xC0 | (C >> 6));
        Out += Byte(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += Byte(0xE0 | (C >> 12));
        Out += Byte(0x80 | ((C >> 6) & 0x3F));
        Out += Byte(0x80 | (C & 0x3F));
    } else {
        Out += Byte(0xF0 | (C >> 18));
        Out += Byte(0x80 | ((C >> 12) & 0x3F));
        Out += Byte(0x80 | ((C >> 6) & 0x3F));
        Out += Byte(0x80 | (C & 0x3F));
    }
}

}  // namespace

std::string AnsiLowerCase(std::string_view S) {
    std::string Out(S);
    // Names are nearly always ASCII: lower them in place and only go through the decoder from the
    // first non-ASCII byte on.
    std::size_t I = 0;
    for (; I < Out.size(); ++I) {
        const char C = Out[I];
        if (static_cast<unsigned char>(C) >= 0x80) break;
        if (C >= 'A' && C <= 'Z') Out[I] = static_cast<char>(C - 'A' + 'a');
    }
    if (I == Out.size()) {
        return Out;
    }
    Out.resize(I);
    while (I < S.size()) {
        const auto B = static_cast<unsigned char>(S[I]);
        if (B < 0x80) {
            Out += (B >= 'A' && B <= 'Z') ? static_cast<char>(B - 'A' + 'a') : S[I];
            ++I;
            continue;
        }
        char32_t C = 0;
        const std::size_t Len = DecodeUtf8(S, I, C);
        if (Len == 0) {
            Out += S[I];  // not a well-formed sequence: keep the byte as it is
            ++I;
            continue;
        }
        const char32_t L = SimpleLower(C);
        if (L == C) {
            Out.append(S.substr(I, Len));
        } else {
            AppendUtf8(Out, L);
        }
        I += Len;
    }
    return Out;
}

}  // namespace bcd
