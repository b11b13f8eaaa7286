/*
 * Prints one sample record through the structure printer in both layouts. The sample types cover
 * wide and locale strings, integers, a named enumeration, doubles, a vector and nested structures.
 * The field lists make the structures printable, and the name table does the same for the
 * enumeration's names.
 */
#include "Utils/PfrToStringSelfTest.h"

#include <string>
#include <vector>

#include "Utils/LexicalCastImpl.h"
#include "Utils/PfrToString.h"

namespace PfrSample
{
    enum class TagMode
    {
        Relative = 0,
        Absolute = 1,
    };

    inline const Utils::EnumNameTable<TagMode>& EnumNames(TagMode)
    {
        // Static because the function returns a reference, which must outlive the call.
        static const Utils::EnumNameTable<TagMode> table = {{TagMode::Relative, L"Relative"},
                                                            {TagMode::Absolute, L"Absolute"}};
        return table;
    }

    struct Tag
    {
        std::wstring name;
        TagMode mode;
        double value;
    };
    // The order of this list, not the structure itself, sets the order of the output.
    BV_PFR_FIELDS(Tag, name, mode, value)

    struct Item
    {
        int a;
        int b;
        int c;
        Tag tag;
        int flags;
    };
    BV_PFR_FIELDS(Item, a, b, c, tag, flags)

    struct Record
    {
        std::string name;
        int year;
        std::vector<Item> items;
        int reserved;
    };
    BV_PFR_FIELDS(Record, name, year, items, reserved)

    void Print(Utils::FmtOutput& out, const Record& record, int mode, const std::wstring& doubleFormat)
    {
        Utils::Pfr::Options options;
        options.m_mode = mode;
        options.m_doubleFormat = doubleFormat;
        // The whole text is built before anything is written, so a mode without a name raises
        // before this record puts out a line.
        out.Output(Utils::Pfr::ToString(record, options));
        out.Output(std::wstring());
    }
}

void Utils::Pfr::UsageExample()
{
    UsageExample(g_fmtCout, static_cast<int>(PfrSample::TagMode::Absolute));
}

void Utils::Pfr::UsageExample(FmtOutput& out, int firstItemMode)
{
    using namespace PfrSample;
    // The cast accepts any int, so a number outside the name table reaches the printer unchanged.
    const Record record{"Alex",
                        1978,
                        {Item{1, 2, 3, Tag{L"x1", static_cast<TagMode>(firstItemMode), 0.01}, 0},
                         Item{0, 1, 1, Tag{L"m0", TagMode::Relative, -3.19}, 0}},
                        0};
    PfrSample::Print(out, record, 0, L"");
    // Here 0.01 prints as 0.0 and -3.19 as -3.2.
    PfrSample::Print(out, record, 1, L":.1f");
}
