/*
 * Turns wide XML text into a flat list of elements in document order, each with its dotted path,
 * its own text and its attributes. The constructor does all the parsing: pugixml builds a tree,
 * one walk counts the elements, and a second walk with the same depth limit fills the list, taking
 * shared names from a per-parse table. Problems with the text are recorded in the parse status,
 * not raised. Lookups then scan the list and give the first match, or raise when there is none;
 * values stay text until a typed getter converts them. Escaping of text for XML is a separate
 * function that shares no state with the parser.
 */
#include "Utils/XmlParser.h"

#include <string_view>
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
            // The scan stops at the terminating zero or at the first byte of 0x80 or more. In
            // UTF-8 that byte begins a character, so handing over the rest from there does not
            // split one.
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

        // The one copy of each distinct element path and attribute name of a parse. A path is
        // found by its parent's path (one object per distinct path) and the element's name, so
        // only a new path is ever spelt out; the characters spelt out are charged to a budget,
        // which keeps time and memory linear in the text. Lives shorter than the parsed document,
        // whose names it refers to.
        class Names
        {
        public:
            explicit Names(std::size_t budget) : m_left(budget) {}

            // The path of the child 'name' of the element whose path is 'parent' (null for the
            // top level); null when a new path would go over the budget. The children last met
            // under one parent are remembered per level, so the common case compares a few
            // short names instead of hashing.
            const XmlParser::SharedText* Child(const XmlParser::SharedText& parent, const char* name, std::size_t depth)
            {
                const std::string_view nameView(name);
                // The list grows before the reference below is taken, since a resize may move the
                // levels.
                if (m_levels.size() <= depth)
                    m_levels.resize(depth + 1);
                Level& level = m_levels[depth];
                // Comparing addresses is enough, as equal paths share one object. Repeated
                // siblings with the same path therefore keep this cache: the children of a second
                // "list.item" are found among those remembered from the first. At the top level
                // the null parent matches a new level's initial null.
                if (level.parent != parent.get())
                {
                    level.parent = parent.get();
                    level.children.clear();
                }
                for (const auto& child : level.children)
                {
                    if (child.first == nameView)
                        return child.second;
                }

                const XmlParser::SharedText* found = Find(parent, nameView);
                // Once the cache is full, further names under this parent still work but go
                // through the hash table on each meeting. A refusal for lack of budget is not
                // remembered.
                if (found != nullptr && level.children.size() < c_levelCache)
                    level.children.emplace_back(nameView, found);
                return found;
            }

            const XmlParser::SharedText& Attribute(const char* name)
            {
                // The lookup inserts an empty pointer for a new name, which the test below then
                // fills. Attribute names are not charged to the budget: each is spelt out once,
                // with no parent path in front, so together they cannot outgrow the text.
                XmlParser::SharedText& shared = m_attributes[name];
                if (!shared)
                    shared = std::make_shared<const std::wstring>(Wide(name));
                return shared;
            }

        private:
            static const std::size_t c_levelCache = 16;

            using ChildKey = std::pair<const std::wstring*, std::string_view>;

            // Mixes the name's characters with the parent's address. The address can stand for the
            // parent path because there is one object for each distinct path.
            struct ChildKeyHash
            {
                std::size_t operator()(const ChildKey& key) const
                {
                    return std::hash<std::string_view>()(key.second) * 31 + std::hash<const void*>()(key.first);
                }
            };

            struct Level
            {
                const std::wstring* parent = nullptr;
                // The name views point into the parsed document and the path pointers into the
                // child table, whose elements stay in place when it rehashes.
                std::vector<std::pair<std::string_view, const XmlParser::SharedText*>> children;
            };

            const XmlParser::SharedText* Find(const XmlParser::SharedText& parent, std::string_view name)
            {
                const ChildKey key(parent.get(), name);
                const auto known = m_children.find(key);
                if (known != m_children.end())
                    return &known->second;

                // Parent, dot and name: "a.b" with child "c" costs 3 + 1 + 1 = 5. The name is
                // counted in UTF-8 bytes, which is never less than its wide length, so the figure
                // also serves as the reserve below.
                const std::size_t size = (parent ? parent->size() + 1 : 0) + name.size();
                // Without a limit, nesting makes paths grow with the square of the depth: a
                // hundred one-letter elements inside each other would spell 1 + 3 + ... + 199 =
                // 10000 characters. The charge is taken before anything is built, so a refused
                // path costs no memory.
                if (size > m_left)
                    return nullptr;
                m_left -= size;
                std::wstring path;
                path.reserve(size);
                if (parent)
                    path.append(*parent).append(1, L'.');
                // Reads up to the terminating zero, not to the view's length, so the view must
                // cover a whole zero-terminated name, as the one made in Child does.
                AppendWide(path, name.data());
                // A dotted element name can spell a path met before ("a" > "b.c" and "a.b" > "c").
                auto same = m_paths.find(std::wstring_view(path));
                if (same == m_paths.end())
                {
                    // The key must view the string inside the shared object, not the local one,
                    // which is moved from here and gone on return.
                    auto shared = std::make_shared<const std::wstring>(std::move(path));
                    same = m_paths.emplace(std::wstring_view(*shared), shared).first;
                }
                // Two keys may lead to one path object, which keeps address comparison of parents
                // valid for their children too. The returned pointer stays good while this table
                // lives, as later insertions do not move its elements.
                return &m_children.emplace(key, same->second).first->second;
            }

            // Characters that may still be spelt out; it only goes down, and the test before each
            // charge keeps it from wrapping below zero.
            std::size_t m_left;
            std::vector<Level> m_levels;
            std::unordered_map<ChildKey, XmlParser::SharedText, ChildKeyHash> m_children;
            std::unordered_map<std::wstring_view, XmlParser::SharedText> m_paths;  // keys view their values
            std::unordered_map<std::string, XmlParser::SharedText> m_attributes;
        };

        std::vector<XmlParser::Node::Attribute> AttributesOf(const pugi::xml_node& element, Names& names)
        {
            std::size_t count = 0;
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                ++count;
            std::vector<XmlParser::Node::Attribute> attributes;
            attributes.reserve(count);
            // Attributes keep their order in the text, and a repeated name is kept as a further
            // entry.
            for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
                attributes.emplace_back(names.Attribute(a.name()), Wide(a.value()));
            return attributes;
        }

        pugi::xml_node NextElement(pugi::xml_node node)
        {
            // Steps over text and other nodes that are not elements. At the end of the siblings
            // the handle is null, which tests as false.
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

        // TooDeep means the walk ran to its end but left out elements below the depth limit;
        // Stopped means the callback ended it early.
        enum class WalkEnd { Done, TooDeep, Stopped };

        // Depth-first pre-order over the elements below 'root', without recursion and at most
        // XmlParser::c_maxDepth levels deep: enter(element) as an element is reached (false ends
        // the walk there), leave() as the walk goes back up from it.
        template<class Enter, class Leave>
        WalkEnd WalkElements(const pugi::xml_node& root, Enter enter, Leave leave)
        {
            bool tooDeep = false;
            int depth = 0;
            pugi::xml_node node = FirstElement(root);
            while (node)
            {
                ++depth;
                // An element refused here gets no matching leave(), so a callback that returns
                // false must not have pushed anything it expects to be popped.
                if (!enter(node))
                    return WalkEnd::Stopped;
                // An element at the limit is itself entered; only its children are skipped, and
                // the walk goes on with its siblings.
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
                    // For a (holding b and c) followed by d: after b the sibling c is taken at
                    // depth 1; after c there is none, so the loop climbs to a, leaves it at depth
                    // 0 and takes d. After d the depth is 0 with no sibling, and the null node
                    // ends the walk. The depth test keeps the climb from going past the root.
                    if (sibling || depth == 0)
                    {
                        node = sibling;
                        break;
                    }
                    node = node.parent();
                }
            }
            return tooDeep ? WalkEnd::TooDeep : WalkEnd::Done;
        }

        // Being marked as not returning lets the lookup operators end with this call and no return
        // value.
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
        // The size is given in bytes, hence the multiplication. The tree lives only as long as
        // this constructor, so whatever the nodes keep has to be copied out of it.
        const pugi::xml_parse_result result =
            doc.load_buffer(text.data(), text.size() * sizeof(wchar_t), pugi::parse_default, pugi::encoding_wchar);
        // A failed parse does not end the constructor: pugixml keeps what it read before the
        // error, and those elements are still listed. A caller has to look at the status to tell a
        // partial list from a full one.
        m_parseOk = static_cast<bool>(result);
        m_parseStatus = Wide(result.description());

        // Counted first, so the list is made once at its size.
        std::size_t count = 0;
        // The result is ignored because the second walk meets the same depth limit and reports it.
        WalkElements(
            doc,
            [&count](const pugi::xml_node&) {
                ++count;
                return true;
            },
            []() {});
        m_nodes.reserve(count);

        // 'paths' holds the shared path of each level down to the current element.
        std::vector<SharedText> paths;
        // A null path stands for "no parent", so top-level elements get their bare name without a
        // leading dot.
        const SharedText topLevel;
        const std::size_t budget = PathBudget(text.size());
        Names names(budget);
        const WalkEnd end = WalkElements(
            doc,
            [&](const pugi::xml_node& node) {
                // This reference may point into 'paths', so it must not be used after the push
                // below, which can move the elements.
                const SharedText& parent = paths.empty() ? topLevel : paths.back();
                const SharedText* path = names.Child(parent, node.name(), paths.size());
                if (path == nullptr)
                    return false;
                paths.push_back(*path);
                // The value is the element's first piece of direct text: for an element holding x,
                // a child and then y, it is x alone.
                m_nodes.emplace_back(paths.back(), Wide(node.child_value()), AttributesOf(node, names));
                return true;
            },
            [&paths]() { paths.pop_back(); });

        // Either limit turns the parse into a failure and replaces the parser's own status, even
        // where the XML was well formed. The elements entered up to then stay in the list.
        if (end == WalkEnd::TooDeep)
        {
            m_parseOk = false;
            m_parseStatus = L"Elements nested deeper than " + std::to_wstring(c_maxDepth) + L" levels";
        }
        if (end == WalkEnd::Stopped)
        {
            m_parseOk = false;
            m_parseStatus = L"Element paths longer than " + std::to_wstring(budget) + L" characters in all";
        }
    }

    std::vector<std::wstring> XmlParser::ListNodes() const
    {
        std::vector<std::wstring> names;
        names.reserve(m_nodes.size());
        // One entry for each element, so a path that occurs three times is listed three times.
        for (const Node& n : m_nodes)
            names.push_back(n.Name());
        return names;
    }

    bool XmlParser::NodeExists(const std::wstring& name) const
    {
        for (const Node& n : m_nodes)
        {
            // The whole dotted path must match exactly, case included: "b" does not find "a.b".
            if (n.Name() == name)
                return true;
        }
        return false;
    }

    // With several elements on one path the first in document order is given. The reference points
    // into the node list and lasts no longer than that.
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

    // The conversion runs anew on every call, and how unsuitable text ends is up to LexicalCast.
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
        // Plain attribute names are compared here, without the element's path; of repeated names
        // the first is given.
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
        // An element without direct text takes the short closed form even if it has children,
        // since those are separate nodes in the list. Both forms show the full dotted path as the
        // name.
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
        // One pass over the input, so the ampersands that the replacements bring in are not
        // escaped again: the three characters of a&b become seven.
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
                // With dropping on, characters below 32 are left out except carriage return and
                // line feed, so a tab (9) goes too. With it off, they are copied unchanged.
                if (!dropControlChars || c >= 32 || c == L'\r' || c == L'\n')
                    res.push_back(c);
            }
        }
        return res;
    }
}
