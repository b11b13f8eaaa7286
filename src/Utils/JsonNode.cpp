/*
 * Builds a tree of named nodes from JSON text and answers queries by path, index and type. The
 * root constructor reads the text into one JsonValue document and checks its kind; Fill then
 * descends recursively, giving each child a pointer into that same document. Names are kept apart
 * from values as linked NodeName objects, which FindNode compares piece by piece and Name puts
 * together. Conversions read the shared value, while the lookup and listing methods walk the
 * children, so they depend on Fill having run.
 */
#include "Utils/JsonNode.h"

#include <exception>
#include <string_view>
#include <typeinfo>

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "Utils/JsonReader.h"
#include "Utils/JsonValue.h"
#include "Utils/JsonWriter.h"

namespace Utils
{
    namespace
    {
        // Used both to split paths in FindNode and to join them in ListNodes, so the two must keep
        // agreeing on it.
        const std::wstring c_nodeSeparator = L".";
        const std::wstring c_rootName = L"_ROOT_";

        // Serves narrow and wide strings alike, as Char(...) converts each literal. Reading from
        // 'text' and writing to 'result' keeps the added backslashes from being escaped again.
        template<class String>
        String Escape(const String& text)
        {
            using Char = typename String::value_type;
            String result;
            result.reserve(text.size());
            for (const Char c : text)
            {
                switch (c)
                {
                case Char('\\'): result += Char('\\'); result += Char('\\'); break;
                case Char('\r'): result += Char('\\'); result += Char('r'); break;
                case Char('\n'): result += Char('\\'); result += Char('n'); break;
                case Char('\t'): result += Char('\\'); result += Char('t'); break;
                case Char('"'): result += Char('\\'); result += Char('"'); break;
                case Char('\b'): result += Char('\\'); result += Char('b'); break;
                case Char('\f'): result += Char('\\'); result += Char('f'); break;
                default: result += c; break;
                }
            }
            return result;
        }

        // Takes "[index]" off the end of the name; false when the name does not end so.
        bool StripIndex(std::wstring_view& name, std::size_t index)
        {
            // Digits are matched from the last one back. For index 12 and "list[12]" the "2"
            // matches 12 % 10, then the "1" matches 1, and index 0 ends the loop, leaving "list".
            // A false result may leave the name partly shortened, so the caller must not go on
            // using it.
            if (name.empty() || name.back() != L']') return false;
            name.remove_suffix(1);
            // The body runs before the test so that index 0 still has to match one "0".
            do
            {
                if (name.empty() || name.back() != static_cast<wchar_t>(L'0' + index % 10)) return false;
                name.remove_suffix(1);
                index /= 10;
            } while (index > 0);
            // Refuses extra digits: with index 12, "[112]" and "[012]" both have a digit where the
            // bracket must be.
            if (name.empty() || name.back() != L'[') return false;
            name.remove_suffix(1);
            return true;
        }
    }

    // A node's name: an object member's key (or the root's name), or for an array element the
    // array's name and the element's index. Elements share their array's name, so names take
    // constant room however deep arrays nest.
    class JsonNode::NodeName
    {
    public:
        explicit NodeName(std::wstring key) : m_key(std::move(key)) {}
        NodeName(boost::shared_ptr<const NodeName> array, std::size_t index)
            : m_array(std::move(array)), m_index(index) {}

        // The key, then "[index]" for every array level from the outermost in.
        std::wstring Full() const
        {
            // The chain runs from the innermost array level outwards, so the indices are gathered
            // in reverse: "list[0][1]" collects 1, then 0.
            std::vector<std::size_t> indices;
            const NodeName* p = this;
            for (; p->m_array; p = p->m_array.get()) indices.push_back(p->m_index);
            std::wstring name = p->m_key;
            for (auto it = indices.rbegin(); it != indices.rend(); ++it) name += fmt::format(L"[{}]", *it);
            return name;
        }

        // Compares with the full name without putting it together.
        bool Is(std::wstring_view name) const
        {
            // The innermost index stands last in the text, so stripping from the end follows the
            // chain in its own order. What is left at the end must equal the key exactly.
            const NodeName* p = this;
            for (; p->m_array; p = p->m_array.get())
            {
                if (!StripIndex(name, p->m_index)) return false;
            }
            return name == p->m_key;
        }

    private:
        // Shared ownership keeps the array's name alive for an element node that outlives its
        // array node.
        boost::shared_ptr<const NodeName> m_array;  // empty unless an array element
        std::wstring m_key;
        std::size_t m_index = 0;
    };

    JsonNode::JsonNode(const std::wstring& text) : m_name(boost::make_shared<const NodeName>(c_rootName))
    {
        auto value = boost::make_shared<JsonValue>();
        JsonReadError error;
        bool ok = false;
        try
        {
            ok = ReadJson(text, *value, error);
        }
        catch (const std::exception& e)
        {
            ESS_THROW(Error, std::string("JSON format is incorrect: ") + e.what());
        }
        // Reading can fail in two ways: an exception, turned into Error above with its message
        // alone, or a false result, which also gives the position.
        if (!ok)
        {
            ESS_THROW(Error, fmt::format("JSON format is incorrect: {}; Line = {}; Column = {}",
                                         error.reason, error.line, error.column));
        }
        // A scalar reads without error but is refused here, so a text such as "5" can pass
        // IsValidJson and still raise in this constructor.
        if (!value->IsObject() && !value->IsArray())
        {
            ESS_THROW(Error, "JSON data is incorrect: root element is not an object and is not an array.");
        }
        m_value = value;
        Fill();
    }

    // Fill is not called, so even an object or array value shows no children: FindNode finds
    // nothing and NodeToString gives "{ }" or "[ ]", while ToPrettyString still writes the whole
    // value.
    JsonNode::JsonNode(const std::wstring& name, const JsonValue& value)
        : m_name(boost::make_shared<const NodeName>(name)), m_value(boost::make_shared<JsonValue>(value))
    {
    }

    // Public so that boost::make_shared can call it. It only stores its arguments; FillObject and
    // FillArray call Fill on the child right after.
    JsonNode::JsonNode(ChildKey, boost::shared_ptr<const NodeName> name, const boost::shared_ptr<const JsonValue>& value)
        : m_name(std::move(name)), m_value(value)
    {
    }

    std::wstring JsonNode::Name() const
    {
        return m_name->Full();
    }

    bool JsonNode::NameIs(const std::wstring& name) const
    {
        return m_name->Is(name);
    }

    bool JsonNode::IsValidJson(const std::wstring& text)
    {
        try
        {
            JsonValue value;
            JsonReadError error;
            return ReadJson(text, value, error);
        }
        catch (...)
        {
            return false;
        }
    }

    void JsonNode::Fill()
    {
        // A scalar gets no children, which ends the recursion.
        if (m_value->IsObject()) FillObject();
        else if (m_value->IsArray()) FillArray();
    }

    void JsonNode::FillObject()
    {
        const JsonValue& object = *m_value;
        m_children.reserve(object.Size());
        for (std::size_t i = 0; i < object.Size(); ++i)
        {
            // Children share the document: their values point into this node's value.
            boost::shared_ptr<const JsonValue> member(m_value, &object.At(i));
            auto child = boost::make_shared<JsonNode>(ChildKey(), boost::make_shared<const NodeName>(object.NameAt(i)),
                                                      member);
            child->Fill();
            m_children.push_back(std::move(child));
        }
    }

    void JsonNode::FillArray()
    {
        const JsonValue& array = *m_value;
        m_children.reserve(array.Size());
        for (std::size_t i = 0; i < array.Size(); ++i)
        {
            // This pointer aims at the element but shares ownership of the whole document, so a
            // node returned by FindNode stays valid after the root is gone. It relies on the
            // document never changing once the tree is built.
            boost::shared_ptr<const JsonValue> element(m_value, &array.At(i));
            // Links to this node's name instead of copying it, so the new name costs the same at
            // any depth.
            auto child = boost::make_shared<JsonNode>(ChildKey(), boost::make_shared<const NodeName>(m_name, i), element);
            child->Fill();
            m_children.push_back(std::move(child));
        }
    }

    bool JsonNode::IsObject() const { return m_value->IsObject(); }
    bool JsonNode::IsArray() const { return m_value->IsArray(); }
    bool JsonNode::IsString() const { return m_value->IsString(); }
    bool JsonNode::IsBoolean() const { return m_value->IsBoolean(); }
    bool JsonNode::IsInteger() const { return m_value->IsInteger(); }
    bool JsonNode::IsReal() const { return m_value->IsReal(); }
    bool JsonNode::IsNull() const { return m_value->IsNull(); }

    boost::shared_ptr<JsonNode> JsonNode::FindNode(const std::wstring& path) const
    {
        // Only the part before the first dot is matched at this level. An array element repeats
        // its array's name, so "list.list[2].a" looks for "list" here, "list[2]" among its
        // children, then "a".
        const std::size_t dot = path.find(c_nodeSeparator);
        const std::wstring head = (dot == std::wstring::npos) ? path : path.substr(0, dot);
        for (const auto& child : m_children)
        {
            if (!child->NameIs(head)) continue;
            if (dot == std::wstring::npos) return child;
            // The first child that matches decides the result; later children with the same name
            // are not tried when the rest of the path is missing below it.
            return child->FindNode(path.substr(dot + c_nodeSeparator.size()));
        }
        return boost::shared_ptr<JsonNode>();
    }

    bool JsonNode::NodeExists(const std::wstring& path) const
    {
        return FindNode(path) != nullptr;
    }

    const JsonNode& JsonNode::operator[](const std::wstring& path) const
    {
        // The local pointer may go out of scope, as the tree also owns the node; the returned
        // reference lives as long as the tree does.
        const boost::shared_ptr<JsonNode> node = FindNode(path);
        if (!node)
        {
            ESS_THROW(Error, L"Node \"" + path + L"\" does not exist.\nParent node: " + NodeToString());
        }
        return *node;
    }

    const JsonNode& JsonNode::operator[](std::size_t index) const
    {
        if (!IsArray()) ESS_THROW(Error, L"Node \"" + Name() + L"\" is not array.");
        if (index >= m_children.size())
        {
            ESS_THROW(Error, fmt::format(L"Bad index {} for node \"{}\", size: {}", index, Name(),
                                         m_children.size()));
        }
        return *m_children[index];
    }

    const JsonNode& JsonNode::SubNode(std::size_t index) const
    {
        ESS_ASSERT(index < m_children.size());
        return *m_children[index];
    }

    void JsonNode::ThrowConversion(const char* typeName) const
    {
        // The text of typeid names depends on the compiler, so callers should not compare this
        // message.
        ESS_THROW(Error, L"Could not convert value of node '" + Name() + L"' to " +
                             ESS::ToWide(typeName) + L".\n");
    }

    std::wstring JsonNode::AsString() const
    {
        return ValueToString();
    }

    long long JsonNode::AsInt() const
    {
        if (!IsInteger()) ThrowConversion(typeid(long long).name());
        return m_value->GetInt64();
    }

    unsigned long long JsonNode::AsUInt() const
    {
        if (!IsInteger()) ThrowConversion(typeid(unsigned long long).name());
        return m_value->GetUInt64();
    }

    double JsonNode::AsDouble() const
    {
        if (IsReal()) return m_value->GetReal();
        if (!IsInteger()) ThrowConversion(typeid(double).name());
        // The unsigned form is converted from its own type, since values from 2^63 up do not fit a
        // signed integer. Integers beyond 2^53 may be rounded: 9007199254740993 becomes
        // 9007199254740992.
        return m_value->IsUnsignedInteger() ? static_cast<double>(m_value->GetUInt64())
                                            : static_cast<double>(m_value->GetInt64());
    }

    bool JsonNode::AsBool() const
    {
        if (!IsBoolean()) ThrowConversion(typeid(bool).name());
        return m_value->GetBool();
    }

    std::wstring JsonNode::ValueToString() const
    {
        const JsonValue& v = *m_value;
        switch (v.GetKind())
        {
        case JsonValue::Kind::Boolean: return v.GetBool() ? L"true" : L"false";
        case JsonValue::Kind::Integer:
            return v.IsUnsignedInteger() ? std::to_wstring(v.GetUInt64()) : std::to_wstring(v.GetInt64());
        // Seventeen significant digits are enough to read the same double back, though 0.1 comes
        // out as "0.10000000000000001".
        case JsonValue::Kind::Real: return fmt::format(L"{:.17g}", v.GetReal());
        case JsonValue::Kind::String: return v.GetString();
        case JsonValue::Kind::Null:
        case JsonValue::Kind::Object:
        case JsonValue::Kind::Array: break;
        }
        // Reached for null, objects and arrays, which have no scalar text. ThrowConversion does
        // not return, so no value is needed here.
        ThrowConversion(typeid(std::wstring).name());
    }

    std::wstring JsonNode::NodeToString() const
    {
        // Null and strings must be handled before the final ValueToString(), which raises for null
        // and adds no quotes to a string.
        if (IsNull()) return L"null";
        if (IsString()) return L"\"" + EscapeSpecialSymbols(ValueToString()) + L"\"";
        if (IsObject())
        {
            if (m_children.empty()) return L"{ }";
            std::vector<std::wstring> members;
            members.reserve(m_children.size());
            for (const auto& child : m_children)
            {
                members.push_back(L"\"" + child->Name() + L"\": " + child->NodeToString());
            }
            return L"{ " + boost::algorithm::join(members, L", ") + L" }";
        }
        if (IsArray())
        {
            if (m_children.empty()) return L"[ ]";
            std::vector<std::wstring> elements;
            elements.reserve(m_children.size());
            for (const auto& child : m_children) elements.push_back(child->NodeToString());
            return L"[ " + boost::algorithm::join(elements, L", ") + L" ]";
        }
        return ValueToString();
    }

    std::wstring JsonNode::ToPrettyString() const
    {
        return WriteJson(*m_value, JsonWriteFormatOption::PrettyPrint);
    }

    std::set<std::wstring> JsonNode::ListNodes() const
    {
        std::set<std::wstring> result;
        for (const auto& child : m_children)
        {
            result.insert(child->Name());
            if (child->IsEmpty()) continue;
            for (const std::wstring& sub : child->ListNodes())
            {
                // For {"a":{"b":1}} this yields "a" from the child itself and "a.b" from its own
                // list. Each level adds its name in front, so the results are paths relative to
                // this node.
                result.insert(child->Name() + c_nodeSeparator + sub);
            }
        }
        return result;
    }

    std::vector<std::pair<std::wstring, std::wstring>> JsonNode::NodePairs(const std::wstring& prefix) const
    {
        std::vector<std::pair<std::wstring, std::wstring>> result;
        for (const auto& child : m_children)
        {
            // The separator is added even after an empty prefix, giving ".a". With prefix "cfg",
            // {"a":{"b":1}} gives the one pair "cfg.a.b" and "1"; objects and arrays only pass
            // their key down.
            const std::wstring key = prefix + c_nodeSeparator + child->Name();
            if (!child->IsObject() && !child->IsArray())
            {
                result.emplace_back(key, child->ValueToString());
                continue;
            }
            auto sub = child->NodePairs(key);
            result.insert(result.end(), std::make_move_iterator(sub.begin()), std::make_move_iterator(sub.end()));
        }
        return result;
    }

    bool JsonNode::operator==(const JsonNode& other) const
    {
        // Nodes that share one value are equal without a deep comparison; others are compared by
        // content.
        if (m_value == other.m_value) return true;
        return *m_value == *other.m_value;
    }

    std::string JsonNode::EscapeSpecialSymbols(const std::string& text)
    {
        return Escape(text);
    }

    std::wstring JsonNode::EscapeSpecialSymbols(const std::wstring& text)
    {
        return Escape(text);
    }
}
