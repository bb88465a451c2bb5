#include <gtest/gtest.h>

#include <clocale>

#include "platform/Strings.h"

namespace bcd {
namespace {

TEST(AnsiLowerCase, FoldsAsciiAndUtf8LettersKeepsEverythingElse) {
    const struct {
        const char* Name;
        std::string In;
        std::string Out;
    } Cases[] = {
        {"ascii", "Sample0.BMP", "sample0.bmp"},
        {"ascii punctuation and digits", "A-Z[\\]^_`@ 09~", "a-z[\\]^_`@ 09~"},
        {"latin-1 letters", "ÄÖÜ.BMP", "äöü.bmp"},
        {"greek, no final-sigma rule", "ΣΑΜΠΛΣ", "σαμπλσ"},
        {"cyrillic", "ПРИВЕТ", "привет"},
        {"full-width latin", "ＡＢＣ", "ａｂｃ"},
        {"kana, kanji, full-width digits stay", "サンプル画像１.bmp", "サンプル画像１.bmp"},
        {"simple mapping of dotted capital I", "İ", "i"},
        {"kelvin sign shrinks to one byte", "\xE2\x84\xAA", "k"},
        {"two-byte letter growing to three", "\xC8\xBA", "\xE2\xB1\xA5"},  // U+023A -> U+2C65
        {"supplementary plane (Deseret)", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"lone continuation byte stays", "A\x80Z", "a\x80z"},
        {"truncated sequence stays", "Ä\xC3", "ä\xC3"},
        {"truncated three-byte sequence before ASCII",
         "\xEF\xBC"
         "A",
         "\xEF\xBC"
         "a"},
        {"overlong encoding of 'A' stays", "\xC1\x81", "\xC1\x81"},
        {"encoded surrogate stays", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"past U+10FFFF stays", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        {"embedded NUL", std::string("A\0B", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(AnsiLowerCase(C.In), C.Out);
    }
}

TEST(AnsiLowerCase, DoesNotDependOnTheProcessLocale) {
    const std::string Before = AnsiLowerCase("IÄΣ");
    const char* Old = std::setlocale(LC_ALL, nullptr);
    const std::string Saved = Old != nullptr ? Old : "C";
    // Turkish would fold 'I' to dotless i if the locale were consulted; any locale that exists will do.
    for (const char* Name : {"tr_TR.UTF-8", "C.UTF-8", "POSIX"}) {
        if (std::setlocale(LC_ALL, Name) != nullptr) {
            EXPECT_EQ(AnsiLowerCase("IÄΣ"), Before) << Name;
        }
    }
    std::setlocale(LC_ALL, Saved.c_str());
    EXPECT_EQ(Before, "iäσ");
}

}  // namespace
}  // namespace bcd
