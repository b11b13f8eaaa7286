// The text form of meta objects.

#include <string>

#include <gtest/gtest.h>

#include "MetaTestObjects.h"

namespace
{
    // Gives the bytes 01, 02 and so on up to n, so the text shows at once which bytes were printed
    // and where they stop.
    Utils::ByteArray Counting(std::size_t n)
    {
        // This constructor only sets room aside: the array starts with size 0 and grows with each
        // Append.
        Utils::ByteArray ba(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto b = static_cast<Platform::byte>(i + 1);
            ba.Append(&b, 1, false);
        }
        return ba;
    }

    // Prints a message with a byte array field and cuts out what follows the field's name, so the
    // tests can compare the value without the lines around it.
    std::wstring BytesLine(const Utils::ByteArray& ba)
    {
        RuvirIzedizControl::SpkMp3Binary bin;
        bin.m_data = ba;
        const std::wstring text = bin.ToString();
        const std::size_t begin = text.find(L"m_data: ");
        // The 8 is the length of "m_data: ". The second argument is a length, not an end position,
        // so both the start and those 8 characters are subtracted from the position of the line
        // break.
        return text.substr(begin + 8, text.find(L'\n', begin) - begin - 8);
    }
}

TEST(MetaToStringTest, NestedObjectsAndObjectVectors)
{
    RuvirIzedizControl::AudioDeviceListUpdate update;
    update.m_speakers.m_devices = {MetaTest::Device(L"a", L"A"), MetaTest::Device(L"b", L"B")};
    update.m_microphones.m_input = true;
    update.m_microphones.m_default = -1;
    // Each level indents by three blanks. A nested block repeats its indentation after the colon
    // and blank, which is why four blanks stand before the brace of m_speakers. A vector shows its
    // size in brackets and puts a comma after every element but the last; an empty one still
    // prints both brackets on separate lines.
    EXPECT_EQ(L"type = RuvirIzedizControl::AudioDeviceListUpdate: {\n"
              L"   m_speakers:    {\n"
              L"      m_devices[2]: [\n"
              L"         {\n"
              L"            m_pjName: \"a\"\n"
              L"            m_uiName: \"A\"\n"
              L"         },\n"
              L"         {\n"
              L"            m_pjName: \"b\"\n"
              L"            m_uiName: \"B\"\n"
              L"         }\n"
              L"      ]\n"
              L"      m_input: false\n"
              L"      m_default: 0\n"
              L"   }\n"
              L"   m_microphones:    {\n"
              L"      m_devices[0]: [\n"
              L"      ]\n"
              L"      m_input: true\n"
              L"      m_default: -1\n"
              L"   }\n"
              L"}\n",
              update.ToString());
}

TEST(MetaToStringTest, SimpleVectorsAndSmartEnums)
{
    RuvirIzedizControl::ClientEvent event;
    event.m_sender = "say \"hi\"";  // nothing is escaped
    event.m_type = RuvirIzedizControl::ClientEventType::DtmfDetected;
    event.m_data = {"x", "y"};
    // The smart enum appears under its member's name and without quotes, while strings are quoted,
    // also as vector elements.
    EXPECT_EQ(L"type = RuvirIzedizControl::ClientEvent: {\n"
              L"   m_sender: \"say \"hi\"\"\n"
              L"   m_type: DtmfDetected\n"
              L"   m_data[2]: [\n"
              L"      \"x\",\n"
              L"      \"y\"\n"
              L"   ]\n"
              L"}\n",
              event.ToString());
}

TEST(MetaToStringTest, EveryValueType)
{
    MetaTest::AllTypes all;
    all.m_bool = true;
    // Must print as the number 10. Written to a stream as a character it would be a line break.
    all.m_uchar = 10;
    all.m_short = -300;
    all.m_int = -7;
    // Does not fit in 32 bits, so a narrower step on the way would change the digits.
    all.m_longLong = -9000000000LL;
    all.m_ushort = 65535;
    all.m_uint = 4000000000u;
    // The largest unsigned 64-bit value; passing through a signed type would print it as -1.
    all.m_ulongLong = 18446744073709551615ULL;
    all.m_float = 0.75f;
    // Prints as 1e+06, the stream's default form: with six significant digits, a million is the
    // first power of ten to switch to the exponent.
    all.m_double = 1000000.0;
    all.m_string = "caf\xE9";  // byte E9: its Latin-1 character
    all.m_wstring = L"\u4E2D";
    all.m_bytes = Utils::ByteArray("ID3");
    // A plain enum value has no names to look up, so it prints as a number, unlike the smart enum
    // below, whose 300 prints as Big.
    all.m_enumValue = -2;
    all.m_smartEnum = MetaTest::Sparse::Big;
    EXPECT_EQ(L"type = MetaTest::AllTypes: {\n"
              L"   m_bool: true\n"
              L"   m_uchar: 10\n"
              L"   m_short: -300\n"
              L"   m_int: -7\n"
              L"   m_longLong: -9000000000\n"
              L"   m_ushort: 65535\n"
              L"   m_uint: 4000000000\n"
              L"   m_ulongLong: 18446744073709551615\n"
              L"   m_float: 0.75\n"
              L"   m_double: 1e+06\n"
              L"   m_string: \"caf\u00E9\"\n"
              L"   m_wstring: \"\u4E2D\"\n"
              L"   m_bytes: [3] \"49 44 33 \"\n"
              L"   m_enumValue: -2\n"
              L"   m_smartEnum: Big\n"
              L"}\n",
              all.ToString());
}

TEST(MetaToStringTest, ByteArraysShowAtMostTwentyBytes)
{
    EXPECT_EQ(L"[0] \"\"", BytesLine(Utils::ByteArray()));
    // Room for eight bytes but none stored: the text follows the size and not the capacity.
    EXPECT_EQ(L"[0] \"\"", BytesLine(Utils::ByteArray(std::size_t(8))));
    EXPECT_EQ(L"[3] \"01 02 03 \"", BytesLine(Counting(3)));
    // Twenty bytes are the most shown in full, each followed by a blank.
    EXPECT_EQ(L"[20] \"01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 \"", BytesLine(Counting(20)));
    // With one byte more the brackets still give the true size, 21, but dots take the place of the
    // last byte, 15 in hexadecimal.
    EXPECT_EQ(L"[21] \"01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 ...\"", BytesLine(Counting(21)));
}

TEST(MetaToStringTest, EmptyObjectsBaseBlocksAndCustomTexts)
{
    EXPECT_EQ(L"type = MetaTest::Empty: {\n}\n", MetaTest::Empty().ToString());

    MetaTest::Derived derived;
    derived.m_baseText = "b";
    // The base's fields stand in a block without a name, ahead of the class's own fields and one
    // level deeper.
    EXPECT_EQ(L"type = MetaTest::Derived: {\n"
              L"   {\n"
              L"      m_baseInt: 0\n"
              L"      m_baseText: \"b\"\n"
              L"   }\n"
              L"   m_own: false\n"
              L"}\n",
              derived.ToString());

    EXPECT_EQ(L"custom text", MetaTest::Custom().ToString());
    // The custom text takes the place of the nested block on the same line, and the line break
    // after it comes from the enclosing object.
    EXPECT_EQ(L"type = MetaTest::WithCustom: {\n"
              L"   m_before: 0\n"
              L"   m_custom: custom text\n"
              L"   m_after: 0\n"
              L"}\n",
              MetaTest::WithCustom().ToString());

    EXPECT_EQ(L"type = RuvirIzedizControl::TestAudioDev: {\n   _: false\n}\n",
              RuvirIzedizControl::TestAudioDev().ToString());
}
