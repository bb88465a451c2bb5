/*
 * Pins down the text conversions: integers to decimal, the column width of UTF-8 text, and Format
 * with its %d and %s. Most cases sit in tables, with the case name traced so that a failure tells
 * which row it was. Format pads strings by the columns that the DisplayWidth cases count, not by
 * bytes. What it cannot apply ends in an EConvertError, whose text is checked in part.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace bcd {
namespace {

TEST(IntToStr, Extremes) {
    struct TCase {
        const char* Name;
        std::int64_t Value;
        const char* Expected;
    };
    const TCase Cases[] = {
        {"zero", 0, "0"},
        {"one", 1, "1"},
        {"minus one", -1, "-1"},
        {"int32 max", std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {"int32 min", std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {"int64 max", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(IntToStr(Case.Value), Case.Expected);
    }
    // These pass an int32_t and not the table's int64_t, so they cover a call with the narrower
    // type. The minimum is written as a subtraction because the literal 2147483648 does not fit 32
    // bits, and the minus sign would apply only after it.
    EXPECT_EQ(IntToStr(std::int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(IntToStr(std::int32_t{32768}), "32768");
}

TEST(DisplayWidth, CountsWideCharactersTwice) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::size_t Columns;
    };
    // Wide and full-width characters take two columns, the others here one: a漢b is 1 + 2 + 1 = 4.
    // Malformed UTF-8 counts one column a byte, so the two bytes left of a three-byte character
    // give 2.
    const TCase Cases[] = {
        {"empty", "", 0},
        {"ascii", "sample0.bmp", 11},
        {"kanji", "所要時間", 8},
        {"hiragana and katakana", "ひらがなカタカナ", 16},
        {"full-width colon", "：", 2},
        {"ideographic space", "\u3000", 2},
        {"full-width latin", "ＭＳ", 4},
        {"half-width katakana", "ｶﾀｶﾅ", 4},
        {"latin with accents", "äöü", 3},
        {"mixed", "a漢b", 4},
        {"hangul syllable", "한", 2},
        {"supplementary ideograph", "\U00020B9F", 2},
        {"stray continuation bytes", "\x80\x80", 2},
        {"truncated sequence", "\xE6\x89", 2},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(DisplayWidth(Case.Text), Case.Columns);
    }
}

TEST(Format, AppliesConversionsAndWidths) {
    struct TCase {
        const char* Name;
        std::string Result;
        std::string Expected;
    };
    // Format runs while this table is built, so an exception from any row ends the test before the
    // first comparison. Widths are minimums in columns: 画像.bmp takes 2 * 2 + 4 = 8 and gets 8
    // spaces in %16s, while 漢字 takes 4 and stays whole in %3s.
    const TCase Cases[] = {
        {"plain text", Format("abc", {}), "abc"},
        {"percent", Format("100%%", {}), "100%"},
        {"percent between conversions", Format("%d%%%d", {1, 2}), "1%2"},
        {"integer", Format("所要時間：%d ms", {15}), "所要時間：15 ms"},
        {"negative integer", Format("%d", {-42}), "-42"},
        {"negative integer in width", Format("[%5d]", {-42}), "[  -42]"},
        {"int32 min", Format("%d", {std::numeric_limits<std::int32_t>::min()}), "-2147483648"},
        {"width pads on the left", Format("[%4d]", {7}), "[   7]"},
        {"exact width", Format("[%3d]", {200}), "[200]"},
        {"longer number is not cut", Format("[%3d]", {12345}), "[12345]"},
        {"left-aligned", Format("[%-4d]", {7}), "[7   ]"},
        {"upper-case letter", Format("%D/%S", {1, "x"}), "1/x"},
        {"string", Format("<%s>", {"abc"}), "<abc>"},
        {"ascii string in width", Format("[%16s]", {"sample0.bmp"}), "[     sample0.bmp]"},
        {"japanese string in width", Format("[%16s]", {"画像.bmp"}), "[        画像.bmp]"},
        {"half-width katakana in width", Format("[%6s]", {"ｶﾅ"}), "[    ｶﾅ]"},
        {"string of exact width", Format("[%4s]", {"ab漢"}), "[ab漢]"},
        {"longer string is not cut", Format("[%4s]", {"abcdef"}), "[abcdef]"},
        {"wide string longer than width", Format("[%3s]", {"漢字"}), "[漢字]"},
        {"left-aligned string", Format("[%-6s]", {"漢字"}), "[漢字  ]"},
        {"empty string in width", Format("[%3s]", {""}), "[   ]"},
        {"std::string argument", Format("%s", {std::string("key")}), "key"},
        {"unused arguments", Format("%d", {1, 2, "x"}), "1"},
        {"memory line", Format("キャッシュメモリ：%d/%d KB", {0, 32768}), "キャッシュメモリ：0/32768 KB"},
        {"entry line", Format("%16s：%8d KB : %3d HIT : %4d LIFE", {"sample0.bmp", 12, 57, 4094}),
         "     sample0.bmp：      12 KB :  57 HIT : 4094 LIFE"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(Case.Result, Case.Expected);
    }
}

TEST(Format, RefusesWhatItCannotApply) {
    struct TCase {
        const char* Name;
        const char* Fmt;
        // The arrays behind these lists live as long as Cases, because initializing the aggregate
        // extends their lifetime; assigning a braced list to Args later would leave it dangling.
        std::initializer_list<TFormatArg> Args;
        const char* MessagePart;
    };
    // The messages number arguments from 1. The huge width has 20 digits and exceeds 64 bits, so
    // it must be refused and not wrap to some smaller number.
    const TCase Cases[] = {
        {"integer for %s", "%s", {5}, "argument 1 is an integer, but %s needs a string"},
        {"string for %d", "%d KB", {"5"}, "argument 1 is a string, but %d needs an integer"},
        {"second argument wrong", "%d/%d", {1, "2"}, "argument 2 is a string"},
        {"missing argument", "%d/%d", {1}, "argument 2 is missing (1 given)"},
        {"no arguments", "%s", {}, "argument 1 is missing (0 given)"},
        {"unknown conversion", "%x", {1}, "unsupported conversion '%x'"},
        {"precision", "%.3d", {1}, "unsupported conversion"},
        {"lone percent at the end", "100%", {}, "has no type letter"},
        {"width without letter", "%16", {"a"}, "has no type letter"},
        {"huge width", "%99999999999999999999s", {"a"}, "field width above"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            (void)Format(Case.Fmt, Case.Args);
            ADD_FAILURE() << "no error for " << Case.Fmt;
        } catch (const EConvertError& Error) {
            // Only a part of the message is compared, so the wording around it may change, but it
            // must quote the whole format string.
            EXPECT_NE(std::string(Error.what()).find(Case.MessagePart), std::string::npos) << Error.what();
            EXPECT_NE(std::string(Error.what()).find(Case.Fmt), std::string::npos) << "names the format";
        }
    }
}

// Code that catches the general Exception gets conversion errors too.
TEST(Format, ConvertErrorIsAPlatformError) { EXPECT_THROW((void)Format("%d", {"x"}), Exception); }

}  // namespace
}  // namespace bcd
