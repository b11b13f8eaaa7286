/*
 * Checks the text conversions in Utils: integers to decimal and hex text, text back to integers
 * and doubles, and bytes to and from a spaced hex dump. The integer parsing tests load the output
 * variable with a marker first, because what a refused call leaves there is part of the tested
 * behaviour: signed and hex parsing leave the digits read so far, while unsigned parsing leaves
 * the variable alone. The last suite breaks preconditions on purpose and expects the process to
 * end.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/HexDump.h"
#include "Utils/IntToString.h"
#include "Utils/LexicalCast.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;

TEST(IntToStringTest, DecimalText)
{
    EXPECT_EQ(Utils::IntToString(0, 1), "0");
    EXPECT_EQ(Utils::IntToString(7, 3), "007");
    // The width counts the sign as well, and the zeros go in front of the finished text, so -5 at
    // width 3 gives "0-5" and not "-05".
    EXPECT_EQ(Utils::IntToString(-5, 3), "0-5");
    // Written as a subtraction because 2147483648 on its own does not fit an int, and C++ has no
    // negative literals.
    EXPECT_EQ(Utils::IntToString(-2147483647 - 1, 1), "-2147483648");
    EXPECT_EQ(Utils::IntToString(2147483647, 0), "2147483647");
    EXPECT_EQ(Utils::IntToStringSign(5), "+5");
    EXPECT_EQ(Utils::IntToStringSign(0), "0");
    EXPECT_EQ(Utils::IntToStringSign(-5), "-5");
}

TEST(IntToStringTest, DecimalBufferFormRefusesSmallBuffers)
{
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    // The size is held against a fixed minimum, not just the length of the text: 1 is refused at
    // 10 bytes though it needs two, and 42 passes at 11. A refusal must not touch the buffer,
    // which the '#' shows.
    EXPECT_FALSE(Utils::IntToString(1, buf, 10));
    EXPECT_EQ(buf[0], '#');
    EXPECT_FALSE(Utils::IntToString(-2147483647 - 1, buf, 11));  // needs 12 bytes
    EXPECT_EQ(buf[0], '#');
    EXPECT_TRUE(Utils::IntToString(-2147483647 - 1, buf, 12));
    EXPECT_STREQ(buf, "-2147483648");
    EXPECT_TRUE(Utils::IntToString(42, buf, 11));
    EXPECT_STREQ(buf, "42");
}

TEST(IntToStringTest, HexText)
{
    EXPECT_EQ(Utils::IntToHexString(0, false, 0), "0");
    // The last argument is a minimum in bytes, two digits each: 4 pads abc to eight digits and 1
    // pads 5 to "05". It never cuts a longer value, as the next check shows.
    EXPECT_EQ(Utils::IntToHexString(0xABC, true, 4), "0x00000abc");
    EXPECT_EQ(Utils::IntToHexString(0xFFFFFFFF, true, 1), "0xffffffff");
    EXPECT_EQ(Utils::IntToHexString(0xffff, true, 4), "0x0000ffff");
    EXPECT_EQ(Utils::IntToHexString(5, false, 1), "05");

    char buf[11];
    std::memset(buf, '#', sizeof(buf));
    // Room is needed for eight digits and the zero byte, 9 in all, or 11 with the prefix, even
    // when the value is 1. The minimum byte count has its own range of 0 to 4, so 5 and -1 are
    // refused although the buffer is large enough.
    EXPECT_FALSE(Utils::IntToHexString(1, buf, 8, false, 0));
    EXPECT_FALSE(Utils::IntToHexString(1, buf, 10, true, 0));
    EXPECT_FALSE(Utils::IntToHexString(1, buf, 11, true, 5));
    EXPECT_FALSE(Utils::IntToHexString(1, buf, 11, true, -1));
    EXPECT_EQ(buf[0], '#');
    EXPECT_TRUE(Utils::IntToHexString(0xFFFFFFFF, buf, 9, false, 0));
    EXPECT_STREQ(buf, "ffffffff");
}

TEST(IntToStringTest, StringToIntSignedRules)
{
    struct Case
    {
        const char* text;
        bool ok;
        int value;
    };
    // The sign is applied only on success, so "-2147483649" leaves a positive 214748364. A digit
    // that would overflow is not added: 2147483648 stops at 214748364, before its final 8.
    const Case cases[] = {
        {"-0", true, 0},
        {"123", true, 123},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483647", true, 2147483647},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 1},   // the digits read so far
        {"-", false, 0},
        {"", false, 0},
        {"12x4", false, 12},
        {"2147483648", false, 214748364},   // refused rather than wrapped
        {"-2147483649", false, 214748364},
        {"4294967297", false, 429496729},   // would wrap to 1
    };
    for (const Case& c : cases)
    {
        // The marker proves that a refused call still writes the output, since no case expects
        // -99.
        int value = -99;
        EXPECT_EQ(Utils::StringToInt(std::string(c.text), value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int value = -99;
    EXPECT_FALSE(Utils::StringToInt(static_cast<const char*>(nullptr), value));
    EXPECT_EQ(value, 0);
    // The explicit length of 4 keeps the zero byte and the x inside the string; without it the
    // constructor itself would stop after "12".
    EXPECT_TRUE(Utils::StringToInt(std::string("12\0x", 4), value));  // stops at the zero byte
    EXPECT_EQ(value, 12);
}

TEST(IntToStringTest, StringToIntUnsignedRules)
{
    struct Case
    {
        const char* text;
        bool allowNegative;
        bool ok;
        unsigned int value;
    };
    // The flag does more than permit a minus: without it the upper limit is 2147483647, so
    // 3000000000 is refused, and with it the whole unsigned range passes. Negative text is stored
    // modulo 2^32, so -1 becomes 4294967295, but nothing below -2147483648 is taken.
    const Case cases[] = {
        {"0", false, true, 0},
        {"2147483647", false, true, 2147483647u},
        {"3000000000", false, false, 7},
        {"3000000000", true, true, 3000000000u},
        {"4294967295", true, true, 4294967295u},
        {"-1", false, false, 7},
        {"-1", true, true, 4294967295u},
        {"-0", false, true, 0},
        {"-2147483648", true, true, 2147483648u},
        {"4294967297", true, false, 7},     // would wrap to 1
        {"-3000000000", false, false, 7},   // would wrap to a positive number
        {"-3000000000", true, false, 7},
        {"+1", true, false, 7},
        {"1a", true, false, 7},
    };
    for (const Case& c : cases)
    {
        // In this overload 7 must survive each refusal, unlike the signed one, which overwrites
        // its output.
        unsigned int value = 7;
        EXPECT_EQ(Utils::StringToInt(std::string(c.text), value, c.allowNegative), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(IntToStringTest, HexInput)
{
    EXPECT_EQ(Utils::HexCharToInt('0'), 0);
    EXPECT_EQ(Utils::HexCharToInt('f'), 15);
    EXPECT_EQ(Utils::HexCharToInt('F'), 15);
    EXPECT_EQ(Utils::HexCharToInt('g'), -1);

    unsigned int v = 0;
    EXPECT_TRUE(Utils::HexStringToInt(std::string("0xFF"), v, true));
    EXPECT_EQ(v, 255u);
    // The prefix is matched in lower case only and must be followed by a digit, while the digits
    // themselves may be in either case.
    EXPECT_FALSE(Utils::HexStringToInt(std::string("0XFF"), v, true));
    EXPECT_FALSE(Utils::HexStringToInt(std::string("0x"), v, true));
    EXPECT_FALSE(Utils::HexStringToInt(std::string("FF"), v, true));
    EXPECT_TRUE(Utils::HexStringToInt(std::string("ffffffff"), v, false));
    EXPECT_EQ(v, 0xffffffffu);
    // Nine digits are one more than 32 bits can hold.
    EXPECT_FALSE(Utils::HexStringToInt(std::string("123456789"), v, false));
    EXPECT_FALSE(Utils::HexStringToInt(std::string(""), v, false));
    EXPECT_FALSE(Utils::HexStringToInt(std::string("12z"), v, false));
    EXPECT_EQ(v, 0x12u);  // the digits read so far

    // With a digit count, exactly that many digits are read and the rest of the text is ignored.
    // The count leaves out the prefix, so "0x1g" with a count of 1 never reaches the g; text that
    // ends too early is refused.
    EXPECT_TRUE(Utils::HexStringToInt("abc", v, false, 2));
    EXPECT_EQ(v, 0xABu);
    EXPECT_FALSE(Utils::HexStringToInt("a", v, false, 2));
    EXPECT_TRUE(Utils::HexStringToInt("0x1g", v, true, 1));
    EXPECT_EQ(v, 1u);
}

TEST(IntToStringTest, StringToDoubleTakesAnySeparator)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // One non-digit between two groups of digits acts as the decimal point, hence "12 345" is
    // 12.345. Text without digits gives 0 and does not throw.
    const Case cases[] = {
        {"12,5", 12.5}, {"12.5", 12.5}, {"7 kg", 7}, {"12 345", 12.345}, {"abc", 0}, {"  42 ", 42},
        {"", 0}, {",5", 0.5},
    };
    for (const Case& c : cases)
    {
        EXPECT_DOUBLE_EQ(Utils::StringToDouble(std::string(c.text)), c.value) << c.text;
        // Widening character by character is enough here because the texts are plain ASCII.
        EXPECT_DOUBLE_EQ(Utils::StringToDouble(std::wstring(c.text, c.text + std::strlen(c.text))), c.value) << c.text;
    }
}

TEST(IntToStringTest, StringToDoubleRefusesASign)
{
    // A sign would be read as the decimal separator ("-5" as 0.5): refused instead.
    for (const char* text : {"-5", "+5", " -1,5"})
    {
        try
        {
            Utils::StringToDouble(std::string(text));
            // Reached only when no exception was thrown, so a sign that is accepted fails the
            // test.
            ADD_FAILURE() << text << " was accepted";
        }
        catch (const BadLexicalCast& e)
        {
            EXPECT_NE(e.getTextMessage().find(L"a sign is not a decimal separator"), std::wstring::npos);
        }
    }
}

TEST(HexDumpTest, DumpsAndReadsBack)
{
    const unsigned char bytes[] = {0x0a, 0x1b, 0xff};
    std::string out = "old";
    // The limit counts input bytes, not characters. The suffix appears only when bytes were
    // dropped: a limit of 2 cuts the three bytes, 3 does not, and 0 means no limit. Earlier
    // content of the output is replaced.
    Utils::DumpToHexString(bytes, 3, out, 2, "(...)");
    EXPECT_EQ(out, "0a 1b (...)");
    Utils::DumpToHexString(bytes, 3, out, 0, "(...)");
    EXPECT_EQ(out, "0a 1b ff");
    Utils::DumpToHexString(bytes, 3, out, 3, "<cut>");
    EXPECT_EQ(out, "0a 1b ff");
    Utils::DumpToHexString(bytes, 0, out, 0, "(...)");
    EXPECT_EQ(out, "");
    EXPECT_EQ(Utils::DumpToHexString(bytes, 3, 1), "0a (...)");

    const std::vector<Platform::byte> v{0x00, 0x7f, 0x80, 0xAB};
    EXPECT_EQ(Utils::DumpToHexString(v), "00 7f 80 ab");
    EXPECT_EQ(Utils::HexDumpToVector(Utils::DumpToHexString(v)), v);
    // Reading back accepts upper case and one trailing space, neither of which the dump writes.
    EXPECT_EQ(Utils::HexDumpToVector("00 7F 80 aB "), v);
    EXPECT_TRUE(Utils::HexDumpToVector("").empty());

    Utils::DumpToHexString(std::vector<Platform::byte>(), out);
    EXPECT_EQ(out, "");
    // An empty vector is fine when the caller passes the output string, but the form that returns
    // the text throws.
    EXPECT_THROW(Utils::DumpToHexString(std::vector<Platform::byte>()), std::out_of_range);
}

TEST(HexDumpDeathTest, MalformedInputIsFatal)
{
    // Each pair of digits must be followed by a space or the end of the text, so "0a1b" fails at
    // its third character.
    EXPECT_DEATH(Utils::HexDumpToVector("0a1b"), AssertText("s.at(pos) == ' '"));
    EXPECT_DEATH(Utils::HexDumpToVector("0a 1"), AssertText("subs.size() == 2"));
    EXPECT_DEATH(Utils::HexDumpToVector("0a zz"), AssertText("HexStringToInt(subs, val, false)"));
    EXPECT_DEATH(Utils::DumpToHexString(nullptr, 1, 0), AssertText("pData != 0"));
    // The form returning a string asserts on the result of the buffer form, so a minimum of 5
    // bytes is fatal here where the buffer form just returns false.
    EXPECT_DEATH(Utils::IntToHexString(1, false, 5),
                 AssertText("IntToHexString(value, buff, sizeof(buff), add0xPrefix, minAddBytes)"));
}
