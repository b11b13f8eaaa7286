// The check of the host's entry-point table: size, marker word and functions, for both flavours.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "VMware/Client/Halbern/WtsCheck.h"

namespace
{
    // Supplies a non-null address for the filled function slots of a table.
    std::uint32_t Fn(void*, std::uint32_t, void*, std::uint32_t, void*) { return 0; }

    struct CheckCase
    {
        const char* name;
        bool null;                      // no table at all
        // The size the table declares, not that of its buffer, which is 128 bytes in every case.
        std::uint32_t cbSize;
        // Without a value the word after the table stays zero, which a declared size of 44 reports
        // as '0x0'.
        std::optional<std::uint32_t> marker;
        int nullFunction;               // index 0..3 of a function left out, -1 none
        std::string plainText;          // ToString of the plain check
        std::string exText;             // ToString of the extended check
    };

    // The rows also fix the order of the checks: a size of 39 with a missing function reports the
    // size, not the pointer. An unexpected marker alone does not fail a table, and a missing
    // function does not suppress the marker's text.
    const CheckCase c_cases[] = {
        {"Size40", false, 40, std::nullopt, -1, "ok", "ok"},
        {"Size40NullInit", false, 40, std::nullopt, 0, "failed 'empty pointer'", "failed 'empty pointer'"},
        {"Size40NullOpen", false, 40, std::nullopt, 1, "failed 'empty pointer'", "failed 'empty pointer'"},
        {"Size40NullClose", false, 40, std::nullopt, 2, "failed 'empty pointer'", "failed 'empty pointer'"},
        {"Size40NullWrite", false, 40, std::nullopt, 3, "failed 'empty pointer'", "failed 'empty pointer'"},
        // A size of exactly 40 never reads the word after the table.
        {"Size40WithAWordAfter", false, 40, 0x12345678u, -1, "ok", "ok"},
        {"Size39", false, 39, std::nullopt, -1, "failed 'cbSize less than required'",
         "failed 'cbSize less than required for ex'"},
        {"Size39NullFunctions", false, 39, std::nullopt, 2, "failed 'cbSize less than required'",
         "failed 'cbSize less than required for ex'"},
        {"Size0", false, 0, std::nullopt, -1, "failed 'cbSize less than required'",
         "failed 'cbSize less than required for ex'"},
        {"Size44Marker", false, 44, 0x46524450u, -1, "ok, has magic number '0x46524450' that is expected",
         "ok, ex has magic number '0x46524450' that is expected"},
        {"Size80Marker", false, 80, 0x46524450u, -1, "ok, has magic number '0x46524450' that is expected",
         "ok, ex has magic number '0x46524450' that is expected"},
        {"Size44NoWord", false, 44, std::nullopt, -1, "ok, has magic number '0x0' that is not expected",
         "ok, ex has magic number '0x0' that is not expected"},
        {"Size48OtherWordNullWrite", false, 48, 0xabcdef12u, 3,
         "failed 'empty pointer', has magic number '0xabcdef12' that is not expected",
         "failed 'empty pointer', ex has magic number '0xabcdef12' that is not expected"},
        {"NullTable", true, 0, std::nullopt, -1, "failed 'empty pointer'", "failed 'empty ex pointer'"},
    };

    // GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
    // raw bytes.
    void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

    // A table in a zero-filled buffer as long as declared (and the word after it).
    template<class TTable>
    std::vector<std::uint64_t> Table(const CheckCase& c)
    {
        // 64-bit words give the buffer the alignment the table's pointers need; 16 of them hold
        // 128 bytes, more than the largest declared size of 80.
        std::vector<std::uint64_t> words(16, 0);
        auto* table = reinterpret_cast<TTable*>(words.data());
        table->cbSize = c.cbSize;
        // The functions follow two 32-bit fields; with four 8-byte pointers the table ends at 8 +
        // 4 * 8 = 40, where the marker goes. This layout holds for 64-bit builds only.
        void** fns = reinterpret_cast<void**>(reinterpret_cast<char*>(table) + 8);
        for (int i = 0; i < 4; ++i)
            fns[i] = i == c.nullFunction ? nullptr : reinterpret_cast<void*>(&Fn);
        // Written whatever cbSize says, so the row with size 40 and a word after it can show that
        // the word is ignored.
        if (c.marker)
            std::memcpy(reinterpret_cast<char*>(words.data()) + 40, &*c.marker, 4);
        return words;
    }

    class WtsCheckTest : public ::testing::TestWithParam<CheckCase>
    {
    };

    TEST_P(WtsCheckTest, PlainAndExtended)
    {
        const CheckCase& c = GetParam();
        std::vector<std::uint64_t> plain = Table<CHANNEL_ENTRY_POINTS>(c);
        std::vector<std::uint64_t> ex = Table<CHANNEL_ENTRY_POINTS_EX>(c);

        // The cast also gives the null case its pointer type, which selects the overload of
        // IsValid for this flavour.
        const libVMware::WtsCheckRes plainRes =
            libVMware::IsValid(c.null ? nullptr : reinterpret_cast<CHANNEL_ENTRY_POINTS*>(plain.data()));
        const libVMware::WtsCheckRes exRes =
            libVMware::IsValid(c.null ? nullptr : reinterpret_cast<CHANNEL_ENTRY_POINTS_EX*>(ex.data()));

        EXPECT_EQ(c.plainText, plainRes.ToString());
        EXPECT_EQ(c.exText, exRes.ToString());
        // True when the text starts with "ok". The plain text decides for both flavours, so a
        // row's two texts must agree on success.
        const bool ok = c.plainText.rfind("ok", 0) == 0;
        EXPECT_EQ(ok, plainRes.ok);
        EXPECT_EQ(ok, exRes.ok);
        // The marker's remark is not an error: a table with an unexpected word still has an empty
        // error.
        EXPECT_EQ(ok, plainRes.error.empty());
    }

    // The row names become part of the test names, so they must be unique and made of letters and
    // digits.
    INSTANTIATE_TEST_SUITE_P(Tables, WtsCheckTest, ::testing::ValuesIn(c_cases),
                             [](const auto& info) { return std::string(info.param.name); });
}
