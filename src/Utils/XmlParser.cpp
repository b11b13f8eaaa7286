#include "Utils/XmlParser.h"

#include <utility>

#include <pugixml.hpp>

#include "Platform/PlatformExit.h"
#include "Utils/LexicalCast.h"

namespace Utils
{
    namespace
    {
        const std::size_t c_reserveNodes = 100;

        std::wstring Wide(const char* utf8)
        {
            return pugi::as_wide(utf8);
        }

        std::vector<XmlParser::Node::Attribute> AttributesOf(const pugi::xml_node& element)
        {
            std::size_t count = 0;
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                ++count;
            std::vector<XmlParser::Node::Attribute> attributes;
            attributes.reserve(count);
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                attributes.emplace_back(Wide(a.name()), Wide(a.value()));
            return attributes;
        }

        pugi::xml_node NextElement(pugi::xml_node node)
        {
            do
                node = node.next_sibling();
            while (node && node.type() != pugi::node_element);
            return node;
        }

        pugi::xml_node FirstElement(const pugi::xml_node& parent)
        {
            pugi::xml_node node = parent.first_child();
            return !node || node.type() == pugi::node_element ? node : NextElement(node);
        }

        [[noreturn]] void ThrowMissing(const char* what, const std::wstring& name)
        {
            ESS_THROW(XmlParser::XmlParserException,
                      std::string(what) + " " + Platform::PlatformShared::ToString(name) + " does not exist.");
        }
    }

    // ---- XmlParser ----------------------------------------------------------------------------

    XmlParser::XmlParser(const std::wstring& text)
    {
        std::string utf8 = pugi::as_utf8(text);
        pugi::xml_document doc;
        const pugi::xml_parse_result result =
            doc.load_buffer_inplace(&utf8[0], utf8.size(), pugi::parse_default, pugi::encoding_utf8);
        m_parseOk = static_cast<bool>(result);
        m_parseStatus = Wide(result.description());

        // Depth-first pre-order over the elements, without recursion: 'path' is the dotted name
        // of the current element and 'starts' where each level's part of it begins.
        m_nodes.reserve(c_reserveNodes);
        std::wstring path;
        std::vector<std::size_t> starts;
        bool tooDeep = false;
        pugi::xml_node node = FirstElement(doc);
        while (node)
        {
            starts.push_back(path.size());
            if (!path.empty())
                path.push_back(L'.');
            path += Wide(node.name());
            m_nodes.emplace_back(path, Wide(node.child_value()), AttributesOf(node));

            const pugi::xml_node child = FirstElement(node);
            if (child && starts.size() < static_cast<std::size_t>(c_maxDepth))
            {
                node = child;
                continue;
            }
            tooDeep = tooDeep || child;
            // Leave the element, and its ancestors while they have no further element.
            for (;;)
            {
                path.resize(starts.back());
                starts.pop_back();
                const pugi::xml_node sibling = NextElement(node);
                if (sibling || starts.empty())
                {
                    node = sibling;
                    break;
                }
                node = node.parent();
            }
        }
        m_nodes.shrink_to_fit();

        if (tooDeep)
        {
            m_parseOk = false;
            m_parseStatus = L"Elements nested deeper than " + std::to_wstring(c_maxDepth) + L" levels";
        }
    }

    std::vector<std::wstring> XmlParser::ListNodes() const
    {
        std::vector<std::wstring> names;
        names.reserve(m_nodes.size());
        for (const Node& n : m_nodes)
            names.push_back(n.Name());
        return names;
    }

    bool XmlParser::NodeExists(const std::wstring& name) const
    {
        for (const Node& n : m_nodes)
        {
            if (n.Name() == name)
                return true;
        }
        return false;
    }

    const XmlParser::Node& XmlParser::operator[](const std::wstring& name) const
    {
        for (const Node& n : m_nodes)
        {
            if (n.Name() == name)
                return n;
        }
        ThrowMissing("Node", name);
    }

    std::wstring XmlParser::ToString() const
    {
        std::wstring res;
        for (const Node& n : m_nodes)
            res += n.ToString() + L"\n";
        return res;
    }

    // ---- Node ---------------------------------------------------------------------------------

    XmlParser::Node::Node(std::wstring name, std::wstring value, std::vector<Attribute> attributes)
        : m_name(std::move(name)), m_value(std::move(value)), m_attributes(std::move(attributes))
    {
    }

    long long XmlParser::Node::AsInt() const { return LexicalCast<long long>(m_value); }
    unsigned long long XmlParser::Node::AsUInt() const { return LexicalCast<unsigned long long>(m_value); }
    double XmlParser::Node::AsDouble() const { return LexicalCast<double>(m_value); }
    bool XmlParser::Node::AsBool() const { return LexicalCast<bool>(m_value); }

    std::vector<std::wstring> XmlParser::Node::ListAttributes() const
    {
        std::vector<std::wstring> names;
        names.reserve(m_attributes.size());
        for (const Attribute& a : m_attributes)
            names.push_back(a.Name());
        return names;
    }

    bool XmlParser::Node::AttrExists(const std::wstring& name) const
    {
        for (const Attribute& a : m_attributes)
        {
            if (a.Name() == name)
                return true;
        }
        return false;
    }

    const XmlParser::Node::Attribute& XmlParser::Node::operator[](const std::wstring& name) const
    {
        for (const Attribute& a : m_attributes)
        {
            if (a.Name() == name)
                return a;
        }
        ThrowMissing("Attribute", name);
    }

    std::wstring XmlParser::Node::ToString() const
    {
        std::wstring res = L"<" + m_name;
        for (const Attribute& a : m_attributes)
            res += L"\n\t\t" + a.ToString();
        if (m_value.empty())
            return res + L"/>";
        return res + L">\n\t" + m_value + L"\n</" + m_name + L">";
    }

    // ---- Attribute ----------------------------------------------------------------------------

    XmlParser::Node::Attribute::Attribute(std::wstring name, std::wstring value)
        : m_name(std::move(name)), m_value(std::move(value))
    {
    }

    long long XmlParser::Node::Attribute::AsInt() const { return LexicalCast<long long>(m_value); }
    unsigned long long XmlParser::Node::Attribute::AsUInt() const { return LexicalCast<unsigned long long>(m_value); }
    unsigned int XmlParser::Node::Attribute::AsUnsigned() const { return LexicalCast<unsigned int>(m_value); }
    double XmlParser::Node::Attribute::AsDouble() const { return LexicalCast<double>(m_value); }
    bool XmlParser::Node::Attribute::AsBool() const { return LexicalCast<bool>(m_value); }

    std::wstring XmlParser::Node::Attribute::ToString() const
    {
        return m_name + L"=\"" + m_value + L"\"";
    }

    // ---- EscapeXml ----------------------------------------------------------------------------

    std::wstring EscapeXml(const std::wstring& text, bool dropControlChars)
    {
        std::wstring res;
        res.reserve(text.size());
        for (wchar_t c : text)
        {
            switch (c)
            {
            case L'"': res += L"&quot;"; break;
            case L'&': res += L"&amp;"; break;
            case L'\'': res += L"&apos;"; break;
            case L'<': res += L"&lt;"; break;
            case L'>': res += L"&gt;"; break;
            default:
                if (!dropControlChars || c >= 32 || c == L'\r' || c == L'\n')
                    res.push_back(c);
            }
        }
        return res;
    }
}
