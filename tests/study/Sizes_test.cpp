// Byte sizes, size ranges and limit lists: what is accepted, and that every refusal quotes the
// text at fault.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/study/Sizes.h"
#include "tools/study/StudyErrors.h"

namespace bcd::study {
namespace {

// Runs Call and returns the message of the TStudyInputError it must raise.
template <class TCall>
std::string InputError(TCall&& Call) {
    try {
        Call();
    } catch (const TStudyInputError& E) {
        return E.what();
    }
    ADD_FAILURE() << "no TStudyInputError";
    return {};
}

TEST(Sizes, BytesTakeDecimalDigitsAndPowerOf1024Suffixes) {
    const struct {
        const char* Text;
        std::int32_t Bytes;
    } Cases[] = {
        {"0", 0},
        {"1024", 1024},
        {"007", 7},
        {"1K", 1024},
        {"3k", 3072},
        {"32M", 33554432},
        {"1G", 1073741824},
        {"1g", 1073741824},
        {"2147483647", 2147483647},
        {"2097151K", 2147482624},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        EXPECT_EQ(ParseBytes(C.Text, "size"), C.Bytes);
    }
}

TEST(Sizes, BadBytesNameTheTextAndTheFault) {
    const struct {
        const char* Text;
        const char* Fault;
    } Cases[] = {
        {"", "expected a whole number of bytes"},
        {"abc", "expected a whole number of bytes"},
        {"12x", "expected a whole number of bytes"},
        {"1.5M", "expected a whole number of bytes"},
        {"M", "expected a whole number of bytes"},
        {"1MB", "expected a whole number of bytes"},
        {" 1", "expected a whole number of bytes"},
        {"+1", "expected a whole number of bytes"},
        {"-1", "is negative"},
        {"-0", "is negative"},
        {"2147483648", "is above 2147483647 bytes"},
        {"2G", "is above 2147483647 bytes"},
        {"99999999999999999999999", "is above 2147483647 bytes"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const std::string Message = InputError([&] { (void)ParseBytes(C.Text, "size"); });
        EXPECT_NE(Message.find("size \"" + std::string(C.Text) + "\""), std::string::npos) << Message;
        EXPECT_NE(Message.find(C.Fault), std::string::npos) << Message;
    }
}

TEST(Sizes, SizeRangesAreOneValueOrMinToMax) {
    EXPECT_EQ(ParseSizeRange("4K"), (TSizeRange{4096, 4096}));
    EXPECT_EQ(ParseSizeRange("1K:2M"), (TSizeRange{1024, 2097152}));
    EXPECT_EQ(ParseSizeRange("0:0"), (TSizeRange{0, 0}));

    EXPECT_NE(InputError([] { (void)ParseSizeRange("2K:1K"); }).find("\"2K:1K\": MIN is above MAX"), std::string::npos);
    EXPECT_NE(InputError([] { (void)ParseSizeRange("1:2:3"); }).find("\"1:2:3\": expected BYTES or MIN:MAX"),
              std::string::npos);
    EXPECT_NE(InputError([] { (void)ParseSizeRange("1K:-1"); }).find("size \"-1\" is negative"), std::string::npos);
}

TEST(Sizes, LimitListsMixValuesAndRangesSortedWithoutDuplicates) {
    using L = std::vector<std::int64_t>;
    EXPECT_EQ(ParseLimits("32M"), (L{33554432}));
    EXPECT_EQ(ParseLimits("1M,0,512K"), (L{0, 524288, 1048576}));
    EXPECT_EQ(ParseLimits("0:4K:1K"), (L{0, 1024, 2048, 3072, 4096}));
    EXPECT_EQ(ParseLimits("0:10:3"), (L{0, 3, 6, 9}));  // TO only when a step lands on it
    EXPECT_EQ(ParseLimits("5:5:1"), (L{5}));
    EXPECT_EQ(ParseLimits("2M, 0:2M:1M , 1M"), (L{0, 1048576, 2097152}));
    EXPECT_EQ(ParseLimits("2147483646:2147483647:1G"), (L{2147483646}));  // no wrap past the top
    EXPECT_EQ(ParseLimits("0:4095:1").size(), kMaxLimits);
    // Limits are not held to the cache's 32 bits: a working set of 7.5 GiB gets its own points.
    EXPECT_EQ(ParseLimits("3G,7680M"), (L{3221225472, 8053063680}));
    EXPECT_EQ(ParseLimits("0:16G:8G"), (L{0, 8589934592, 17179869184}));
    EXPECT_EQ(ParseLimits("268435456G"), (L{kMaxLimit}));
    EXPECT_EQ(ParseLimit("2147483648", "limit"), 2147483648);
}

TEST(Sizes, BadLimitsNameTheItemAndTheFault) {
    const struct {
        const char* Text;
        const char* Expected;
    } Cases[] = {
        {"-1", "limit \"-1\" is negative"},
        {"268435457G", "limit \"268435457G\" is above 288230376151711744 bytes"},
        {"32Q", "bad limit \"32Q\""},
        {"1M,,2M", "empty limit in \"1M,,2M\""},
        {"1M,", "empty limit in \"1M,\""},
        {"0:1M:0", "bad limit range \"0:1M:0\": STEP must be above 0"},
        {"2M:1M:1K", "bad limit range \"2M:1M:1K\": FROM is above TO"},
        {"0:1M", "bad limit range \"0:1M\": expected FROM:TO:STEP"},
        {"0:1M:1K:1", "bad limit range \"0:1M:1K:1\": expected FROM:TO:STEP"},
        {"0:x:1", "bad limit \"x\""},
        {"0:999999999G:1G", "limit \"999999999G\" is above"},
        {"0:2147483647:1", "more than 4096 limits"},
        {"0:4095:1,5000", "more than 4096 limits"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const std::string Message = InputError([&] { (void)ParseLimits(C.Text); });
        EXPECT_NE(Message.find(C.Expected), std::string::npos) << Message;
    }
}

}  // namespace
}  // namespace bcd::study
