#include "tools/study/Sizes.h"

#include <algorithm>
#include <string>

#include "tools/Printable.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

[[noreturn]] void Fail(const std::string& Message) { throw TStudyInputError(Message); }

std::string Quoted(std::string_view Text) { return QuotedName(Text); }

std::string_view Trim(std::string_view S) {
    const auto Space = [](char C) { return C == ' ' || C == '\t'; };
    while (!S.empty() && Space(S.front())) S.remove_prefix(1);
    while (!S.empty() && Space(S.back())) S.remove_suffix(1);
    return S;
}

std::vector<std::string_view> Split(std::string_view S, char Separator) {
    std::vector<std::string_view> Parts;
    for (;;) {
        const std::size_t At = S.find(Separator);
        Parts.push_back(S.substr(0, At));
        if (At == std::string_view::npos) return Parts;
        S.remove_prefix(At + 1);
    }
}

std::int64_t ParseUpTo(std::string_view Text, std::string_view What, std::int64_t Max, const char* Why) {
    const std::string Name = std::string(What) + " " + Quoted(Text);
    std::string_view Digits = Text;
    if (!Digits.empty() && Digits.front() == '-') {
        Fail(Name + " is negative");
    }
    std::int64_t Unit = 1;
    if (!Digits.empty()) {
        switch (Digits.back()) {
        case 'K':
        case 'k':
            Unit = std::int64_t{1} << 10;
            break;
        case 'M':
        case 'm':
            Unit = std::int64_t{1} << 20;
            break;
        case 'G':
        case 'g':
            Unit = std::int64_t{1} << 30;
            break;
        default:
            break;
        }
        if (Unit != 1) Digits.remove_suffix(1);
    }
    if (Digits.empty() || !std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; })) {
        Fail("bad " + Name + ": expected a whole number of bytes, optionally followed by K, M or G");
    }
    // Accumulate only while the value can still be in range, so that no digit string overflows.
    std::int64_t Value = 0;
    for (const char C : Digits) {
        Value = Value * 10 + (C - '0');
        if (Value > Max / Unit) {
            Fail(Name + " is above " + std::to_string(Max) + " bytes, " + Why);
        }
    }
    return Value * Unit;
}

}  // namespace

std::int32_t ParseBytes(std::string_view Text, std::string_view What) {
    return static_cast<std::int32_t>(ParseUpTo(Text, What, kMaxBytes, "the largest the cache can hold"));
}

std::int64_t ParseLimit(std::string_view Text, std::string_view What) {
    return ParseUpTo(Text, What, kMaxLimit, "the largest limit a sweep takes");
}

TSizeRange ParseSizeRange(std::string_view Text) {
    const std::vector<std::string_view> Parts = Split(Text, ':');
    if (Parts.size() == 1) {
        const std::int32_t Size = ParseBytes(Trim(Text), "size");
        return {Size, Size};
    }
    if (Parts.size() != 2) {
        Fail("bad size range " + Quoted(Text) + ": expected BYTES or MIN:MAX");
    }
    const TSizeRange Range{ParseBytes(Trim(Parts[0]), "size"), ParseBytes(Trim(Parts[1]), "size")};
    if (Range.Min > Range.Max) {
        Fail("bad size range " + Quoted(Text) + ": MIN is above MAX");
    }
    return Range;
}

std::vector<std::int64_t> ParseLimits(std::string_view Text) {
    std::vector<std::int64_t> Limits;
    const auto TooMany = [&Text] {
        Fail("limits " + Quoted(Text) + " give more than " + std::to_string(kMaxLimits) + " limits");
    };
    for (const std::string_view RawItem : Split(Text, ',')) {
        const std::string_view Item = Trim(RawItem);
        if (Item.empty()) {
            Fail("empty limit in " + Quoted(Text));
        }
        const std::vector<std::string_view> Parts = Split(Item, ':');
        if (Parts.size() == 1) {
            Limits.push_back(ParseLimit(Item, "limit"));
        } else if (Parts.size() == 3) {
            const std::int64_t From = ParseLimit(Trim(Parts[0]), "limit");
            const std::int64_t To = ParseLimit(Trim(Parts[1]), "limit");
            const std::int64_t Step = ParseLimit(Trim(Parts[2]), "step");
            if (Step == 0) {
                Fail("bad limit range " + Quoted(Item) + ": STEP must be above 0");
            }
            if (From > To) {
                Fail("bad limit range " + Quoted(Item) + ": FROM is above TO");
            }
            if ((To - From) / Step + 1 > static_cast<std::int64_t>(kMaxLimits)) {
                TooMany();
            }
            for (std::int64_t L = From; L <= To; L += Step) {  // both at most 2^58: L + Step cannot wrap
                Limits.push_back(L);
            }
        } else {
            Fail("bad limit range " + Quoted(Item) + ": expected FROM:TO:STEP");
        }
        if (Limits.size() > kMaxLimits) {
            TooMany();
        }
    }
    std::sort(Limits.begin(), Limits.end());
    Limits.erase(std::unique(Limits.begin(), Limits.end()), Limits.end());
    return Limits;
}

}  // namespace bcd::study
