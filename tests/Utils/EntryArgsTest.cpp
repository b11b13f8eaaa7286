// The entry modes' argument reader: counts, numbers by the project's rule (decimal digits, leading
// zeros ignored, nothing else), booleans, and the line that names the mode and the argument.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ArgStringList.h"
#include "Utils/EntryArgs.h"

namespace
{
    // Keeps the words in order, so the position in the list is the index later passed to Read.
    Utils::ArgStringList Args(const std::vector<std::string>& words)
    {
        Utils::ArgStringList args;
        for (const std::string& word : words)
            args.push_back(word);
        return args;
    }

    // The bounds are those of 32-bit unsigned and signed integers. The line end belongs to the
    // message, because the tests compare the complete output.
    const std::string c_unsigned = "is not a whole number from 0 to 4294967295 (decimal digits)\n";
    const std::string c_signed = "is not a whole number from -2147483648 to 2147483647 (decimal digits)\n";

    TEST(EntryArgsTest, NumbersAreDecimalDigitsOnly)
    {
        // "010" must read as 10, not as octal 8. The limits are tried on both sides: 4294967295 is
        // read and 4294967296 refused. A minus is accepted for signed numbers alone, and a plus
        // for neither kind.
        const struct
        {
            std::string text;
            bool isSigned;
            // Wide enough for both the largest unsigned value and the negative ones, so one column
            // serves both types.
            long long value;   // when read
            // Left empty, it marks a case that must be read successfully.
            std::string line;  // else the refusal after "Mode: argument 1 (n) '<text>' "
        } cases[] = {
            {"0", false, 0, ""},
            {"8", false, 8, ""},
            {"08", false, 8, ""},
            {"010", false, 10, ""},
            {"0000", false, 0, ""},
            {"4294967295", false, 4294967295LL, ""},
            {"-7", true, -7, ""},
            {"-08", true, -8, ""},
            {"", false, 0, c_unsigned},
            {"+5", false, 0, c_unsigned},
            {"-5", false, 0, c_unsigned},
            {"0x10", false, 0, c_unsigned},
            {" 5", false, 0, c_unsigned},
            {"5 ", false, 0, c_unsigned},
            {"1e3", false, 0, c_unsigned},
            {"4294967296", false, 0, c_unsigned},
            {"+5", true, 0, c_signed},
            {"-", true, 0, c_signed},
            {"--5", true, 0, c_signed},
            {"2147483648", true, 0, c_signed},
        };
        for (const auto& c : cases)
        {
            std::ostringstream out;
            const Utils::ArgStringList args = Args({c.text});
            const Utils::EntryArgs in("Mode", args, out);
            // Both branches are converted to one optional type, as the conditional needs. An empty
            // result stays empty, so a refusal is not mistaken for the value 0.
            const boost::optional<long long> read = c.isSigned
                                                        ? boost::optional<long long>(in.Read<int>(0, "n"))
                                                        : boost::optional<long long>(in.Read<unsigned int>(0, "n"));

            if (c.line.empty())
            {
                // Must stop the test on failure, because the next line dereferences the optional.
                ASSERT_TRUE(read) << "'" << c.text << "': " << out.str();
                EXPECT_EQ(c.value, *read) << "'" << c.text << "'";
                // A successful read leaves the output untouched.
                EXPECT_EQ("", out.str()) << "'" << c.text << "'";
            }
            else
            {
                EXPECT_FALSE(read) << "'" << c.text << "'";
                // Read takes the index 0 while the message counts from 1. The text is repeated
                // unchanged between quotes, which makes the blank in " 5" visible.
                EXPECT_EQ("Mode: argument 1 (n) '" + c.text + "' " + c.line, out.str());
            }
        }
    }

    TEST(EntryArgsTest, CountsAndBooleansAreNamed)
    {
        // The minimum says how many arguments are required, and the number of names is the
        // maximum. With minimum 1 and two names, two arguments pass, three are too many, and none
        // reports the first name as missing. Without names the message says that the mode takes no
        // arguments.
        const struct
        {
            std::vector<std::string> args;
            std::size_t min;
            std::vector<std::string> names;
            bool ok;
            std::string line;
        } cases[] = {
            {{}, 0, {}, true, ""},
            {{"x"}, 0, {}, false, "Mode: takes no arguments, 1 given\n"},
            {{}, 1, {"first", "second"}, false, "Mode: argument 1 (first) is missing\n"},
            {{"a", "b", "c"}, 1, {"first", "second"}, false, "Mode: 3 arguments given, at most 2 (first second)\n"},
            {{"a", "b"}, 1, {"first", "second"}, true, ""},
        };
        for (const auto& c : cases)
        {
            std::ostringstream out;
            const Utils::ArgStringList args = Args(c.args);
            // The expected line is printed on failure to tell which case broke.
            EXPECT_EQ(c.ok, Utils::EntryArgs("Mode", args, out).CountIn(c.min, c.names)) << c.line;
            EXPECT_EQ(c.line, out.str());
        }

        std::ostringstream out;
        // One good and one bad word go through the same reader, so the final comparison also shows
        // that reading "true" wrote nothing.
        const Utils::ArgStringList args = Args({"true", "maybe"});
        const Utils::EntryArgs in("Mode", args, out);
        const boost::optional<bool> flag = in.Read<bool>(0, "flag");
        // Checked apart from the value: the optional tells whether the word was readable, and its
        // content whether it meant true.
        ASSERT_TRUE(flag);
        EXPECT_TRUE(*flag);
        // An unreadable word gives an empty optional, not false, so a caller can tell a refusal
        // from a real "false".
        EXPECT_FALSE(in.Read<bool>(1, "flag"));
        EXPECT_EQ("Mode: argument 2 (flag) 'maybe' is not a boolean (1, 0, true, false, T, F)\n", out.str());
    }
}
