/*
 * Renders a meta object as indented text while the dispatcher walks it. The hooks append to one
 * wide stream, and m_level carries the nesting between them: Begin and VectorBegin raise it, End
 * and VectorEnd lower it, so the calls must pair up. The helpers in detail turn single values into
 * text for the converters.
 */
#include "BvMeta/BvMetaToStringProcessor.h"

#include "Utils/HexDump.h"

namespace BvMeta
{
    namespace detail
    {
        std::wstring WidenBytes(const std::string& text)
        {
            std::wstring res;
            res.reserve(text.size());
            // Taken as unsigned char: where char is signed, byte 0xE9 would otherwise widen to a
            // negative value instead of 0xE9.
            for (const unsigned char c : text)
                res.push_back(static_cast<wchar_t>(c));
            return res;
        }

        std::wstring FloatText(double value)
        {
            std::wostringstream out;
            out << value;
            return out.str();
        }

        std::wstring ByteArrayText(const Utils::ByteArray& ba)
        {
            constexpr std::size_t c_shown = 20;
            const std::size_t size = ba.Size();
            std::string hex;
            if (size != 0)
            {
                // "xx xx xx" or, cut, "xx .. xx ...": every shown byte is followed by a blank.
                Utils::DumpToHexString(ba.GetData(), size, hex, c_shown, "...");
                // The uncut dump lacks the final blank, so it is added here: three bytes give [3]
                // "xx xx xx ". An empty array skips the dump and gives [0] "".
                if (size <= c_shown)
                    hex.push_back(' ');
            }
            return L"[" + std::to_wstring(size) + L"] \"" + WidenBytes(hex) + L"\"";
        }
    }

    std::wstring BvMetaToStringProcessor::Offset() const
    {
        std::wstring res;
        for (std::size_t i = 0; i < m_level; ++i)
            res += m_indent;
        return res;
    }

    void BvMetaToStringProcessor::Line(const std::wstring& text)
    {
        m_output << Offset() << text << L'\n';
    }

    bool BvMetaToStringProcessor::IsLast(const DispatchedVector& v, std::size_t index)
    {
        ESS_ASSERT(v.m_vector);
        // Adding to the index rather than subtracting from the size avoids unsigned wrap-around
        // for size 0.
        return index + 1 >= v.m_vector->Size();
    }

    void BvMetaToStringProcessor::RootBegin(ObjectBase*, const InfoPtr& info)
    {
        ESS_ASSERT(info);
        m_output << Offset() << L"type = " << detail::WidenBytes(info->TypeName()) << L": ";
        Begin();
    }

    void BvMetaToStringProcessor::Begin()
    {
        Line(L"{");
        ++m_level;
    }

    void BvMetaToStringProcessor::End(const std::wstring& suffix)
    {
        // The level is unsigned; an End without its Begin would wrap it to a huge indentation.
        ESS_ASSERT(m_level > 0);
        --m_level;
        Line(L"}" + suffix);
    }

    bool BvMetaToStringProcessor::FieldComplex(const DispatchedField& f, ObjectBase* nested)
    {
        ESS_ASSERT(f.m_field.m_type.m_complexType);
        m_output << Offset() << detail::WidenBytes(f.m_field.m_name) << L": ";
        // An object with its own text stays on the field's line. No block is opened and the level
        // is unchanged, so no End may follow for it.
        if (const boost::optional<std::wstring> custom = nested->CustomToString())
        {
            m_output << *custom << L'\n';
            return false;
        }
        Begin();
        return true;
    }

    void BvMetaToStringProcessor::VectorBegin(const DispatchedVector& v)
    {
        ESS_ASSERT(v.m_vector);
        Line(detail::WidenBytes(v.m_field.m_name) + L"[" + std::to_wstring(v.m_vector->Size()) + L"]: [");
        ++m_level;
    }

    void BvMetaToStringProcessor::VectorItemComplexEnd(const DispatchedVector& v, std::size_t index)
    {
        // Closes the element's block with "}," or, for the last element, a plain "}".
        End(IsLast(v, index) ? L"" : L",");
    }

    void BvMetaToStringProcessor::VectorEnd(const DispatchedVector&)
    {
        // Lowered first, so that the bracket lines up with the line that named the vector.
        --m_level;
        Line(L"]");
    }
}
