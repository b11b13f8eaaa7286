#pragma once
// A read-only tree of named nodes built from JSON text.
//
// Contract:
//  - The root is named "_ROOT_" and must be an object or an array; an object member's node is
//    named by its key, an array element's node by the array node's name and "[index]"
//    ("_ROOT_[0]", "list[2]", "list[0][1]").
//  - Paths are node names joined by "." ("a.b", "list.list[2]"); a key holding "." cannot be
//    reached by a path. Lookups compare names exactly and take the first match.
//  - Object members come in the order of the text; a repeated key keeps its last value. No
//    caller should rely on member order.
//  - The whole tree is built in the constructor and never changes: every member is const, and
//    one tree may be read by several threads at once. Nodes share the document's values, and an
//    array element shares its array's name: its full name is put together when asked for, so a
//    tree takes memory linear in its text however deep its arrays nest.
//  - Every failure raises JsonNode::Error (an ESS::Exception); FindNode, NodeExists and
//    IsValidJson never raise.

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    class JsonValue;

    class JsonNode
    {
    public:
        ESS_TYPEDEF(Error);

        // The root of a new tree read from the text (its first JSON value; the rest is ignored).
        explicit JsonNode(const std::wstring& text);
        // A node with that name and a copy of the value, without children.
        JsonNode(const std::wstring& name, const JsonValue& value);

        // True when the text holds one JSON value of any kind (scalars too).
        static bool IsValidJson(const std::wstring& text);

        std::wstring Name() const;
        std::size_t SubNodesCount() const { return m_children.size(); }
        bool IsEmpty() const { return m_children.empty(); }

        bool IsObject() const;
        bool IsArray() const;
        bool IsString() const;
        bool IsBoolean() const;
        bool IsInteger() const;  // signed and unsigned form
        bool IsReal() const;
        bool IsNull() const;

        // Empty when nothing is at the path.
        boost::shared_ptr<JsonNode> FindNode(const std::wstring& path) const;
        bool NodeExists(const std::wstring& path) const;

        const JsonNode& operator[](const std::wstring& path) const;  // raises when missing
        const JsonNode& operator[](std::size_t index) const;         // array nodes only
        // The children of any node in order (object members too); out of range is fatal.
        const JsonNode& SubNode(std::size_t index) const;

        std::wstring AsString() const;  // ValueToString()
        long long AsInt() const;        // an unsigned value above the signed range wraps
        unsigned long long AsUInt() const;  // a negative value wraps
        double AsDouble() const;        // a real, or an integer converted
        bool AsBool() const;

        // Scalars only: "true"/"false", decimal integers, reals as "%.17g", strings as stored.
        std::wstring ValueToString() const;
        // One line of JSON-like text: "{ "name": value, ... }", "[ a, b ]", "{ }", "[ ]".
        std::wstring NodeToString() const;
        std::wstring ToString() const { return NodeToString(); }
        // The value written by the JSON writer with pretty printing.
        std::wstring ToPrettyString() const;

        // Relative paths of all descendants, sorted.
        std::set<std::wstring> ListNodes() const;
        // (prefix "." path, value text) of every leaf, in tree order.
        std::vector<std::pair<std::wstring, std::wstring>> NodePairs(const std::wstring& prefix) const;

        // Equality of the two values (names and children are not compared).
        bool operator==(const JsonNode& other) const;
        bool operator!=(const JsonNode& other) const { return !(*this == other); }

        // Backslash, CR, LF, tab, double quote, backspace and form feed escaped; nothing else.
        static std::string EscapeSpecialSymbols(const std::string& text);
        static std::wstring EscapeSpecialSymbols(const std::wstring& text);

        // Only a JsonNode can make the key: a child sharing its parent's document.
        class ChildKey
        {
            friend class JsonNode;
            ChildKey() {}  // user-provided: no aggregate initialisation from outside
        };
        class NodeName;  // the key, or the array's name and the index
        JsonNode(ChildKey, boost::shared_ptr<const NodeName> name, const boost::shared_ptr<const JsonValue>& value);

    private:
        bool NameIs(const std::wstring& name) const;

        void Fill();
        void FillObject();
        void FillArray();
        // Raises the conversion error naming the requested type.
        [[noreturn]] void ThrowConversion(const char* typeName) const;

        boost::shared_ptr<const NodeName> m_name;
        boost::shared_ptr<const JsonValue> m_value;
        std::vector<boost::shared_ptr<JsonNode>> m_children;
    };
}
