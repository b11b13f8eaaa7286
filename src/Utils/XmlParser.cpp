#include "Utils/XmlParser.h"

#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "Platform/PlatformExit.h"
#include "Utils/LexicalCast.h"

namespace Utils
{
    namespace
    {
        // Appends UTF-8 text as wide characters; plain ASCII is copied byte by byte, the rest of a
        // text from its first other byte on goes through the library's decoder.
        void AppendWide(std::wstring& out, const char* utf8)
        {
            std::size_t ascii = 0;
            while (utf8[ascii] != 0 && static_cast<unsigned char>(utf8[ascii]) < 0x80)
                ++ascii;
            const std::size_t at = out.size();
            out.resize(at + ascii);
            for (std::size_t i = 0; i < ascii; ++i)
                out[at + i] = static_cast<wchar_t>(utf8[i]);
            if (utf8[ascii] != 0)
                out += pugi::as_wide(utf8 + ascii);
        }

        std::wstring Wide(const char* utf8)
        {
            std::wstring out;
            AppendWide(out, utf8);
            return out;
        }

        // The one copy of each distinct element path and attribute name of a parse.
        class Names
        {
        public:
            // The path of the child 'name' of the element whose path is 'parent' (null for the
            // top level). The children last met under one parent are remembered per level, so
            // the common case compares a few short names instead of hashing a whole path.
            const XmlParser::SharedText& Child(const XmlParser::SharedText& parent, const char* name, std::size_t depth)
            {
                if (m_levels.size() <= depth)
                    m_levels.resize(depth + 1);
                Level& level = m_levels[depth];
                if (level.parent != parent.get())
                {
                    level.parent = parent.get();
                    level.children.clear();
                }
                for (const auto& child : level.children)
                {
                    if (child.first == name)
                        return child.second;
                }

                std::wstring path = parent ? *parent + L"." : std::wstring();
                AppendWide(path, name);
                XmlParser::SharedText& shared = m_paths[path];
                if (!shared)
                    shared = std::make_shared<const std::wstring>(std::move(path));
                if (level.children.size() < c_levelCache)
                    level.children.emplace_back(name, shared);
                return shared;
            }

            const XmlParser::SharedText& Attribute(const char* name)
            {
                XmlParser::SharedText& shared = m_attributes[name];
                if (!shared)
                    shared = std::make_shared<const std::wstring>(Wide(name));
                return shared;
            }

        private:
            static const std::size_t c_levelCache = 16;

            struct Level
            {
                const std::wstring* parent = nullptr;
                std::vector<std::pair<std::string, XmlParser::SharedText>> children;
            };

            std::vector<Level> m_levels;
            std::unordered_map<std::wstring, XmlParser::SharedText> m_paths;
            std::unordered_map<std::string, XmlParser::SharedText> m_attributes;
        };

        std::vector<XmlParser::Node::Attribute> AttributesOf(const pugi::xml_node& element, Names& names)
        {
            std::size_t count = 0;
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                ++count;
            std::vector<XmlParser::Node::Attribute> attributes;
            attributes.reserve(count);
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                attributes.emplace_back(names.Attribute(a.name()), Wide(a.value()));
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

        // Depth-first pre-order over the elements below 'root', without recursion and at most
        // XmlParser::c_maxDepth levels deep: enter(element) as an element is reached, leave() as
        // the walk goes back up from it. True when deeper elements were left out.
        template<class Enter, class Leave>
        bool WalkElements(const pugi::xml_node& root, Enter enter, Leave leave)
        {
            bool tooDeep = false;
            int depth = 0;
            pugi::xml_node node = FirstElement(root);
            while (node)
            {
                ++depth;
                enter(node);
                const pugi::xml_node child = FirstElement(node);
                if (child && depth < XmlParser::c_maxDepth)
                {
                    node = child;
                    continue;
                }
                tooDeep = tooDeep || child;
                // Leave the element, and its ancestors while they have no further element.
                for (;;)
                {
                    leave();
                    --depth;
                    const pugi::xml_node sibling = NextElement(node);
                    if (sibling || depth == 0)
                    {
                        node = sibling;
                        break;
                    }
                    node = node.parent();
                }
            }
            return tooDeep;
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
        pugi::xml_document doc;
        const pugi::xml_parse_result result =
            doc.load_buffer(text.data(), text.size() * sizeof(wchar_t), pugi::parse_default, pugi::encoding_wchar);
        m_parseOk = static_cast<bool>(result);
        m_parseStatus = Wide(result.description());

        // Counted first, so the list is made once at its size.
        std::size_t count = 0;
        WalkElements(doc, [&count](const pugi::xml_node&) { ++count; }, []() {});
        m_nodes.reserve(count);

        // 'paths' holds the shared path of each level down to the current element.
        std::vector<SharedText> paths;
        const SharedText topLevel;
        Names names;
        const bool tooDeep = WalkElements(
            doc,
            [&](const pugi::xml_node& node) {
                const SharedText& parent = paths.empty() ? topLevel : paths.back();
                paths.push_back(names.Child(parent, node.name(), paths.size()));
                m_nodes.emplace_back(paths.back(), Wide(node.child_value()), AttributesOf(node, names));
            },
            [&paths]() { paths.pop_back(); });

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

    XmlParser::Node::Node(SharedText name, std::wstring value, std::vector<Attribute> attributes)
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
        std::wstring res = L"<" + Name();
        for (const Attribute& a : m_attributes)
            res += L"\n\t\t" + a.ToString();
        if (m_value.empty())
            return res + L"/>";
        return res + L">\n\t" + m_value + L"\n</" + Name() + L">";
    }

    // ---- Attribute ----------------------------------------------------------------------------

    XmlParser::Node::Attribute::Attribute(SharedText name, std::wstring value)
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
        return Name() + L"=\"" + m_value + L"\"";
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
