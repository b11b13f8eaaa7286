#pragma once
// Reads an XML document into a flat list of element records in document order (each element
// before its descendants). A record is named by the element's dotted path from the root ("r",
// "r.c", "r.c.g"; same-named siblings share a name) and holds the element's text (its first text
// or CDATA child) and its attributes. Lookups by name take the first match and raise
// XmlParserException when there is none; values convert with LexicalCast (BadLexicalCast).
//
// Parsing never raises: a document that is not well-formed gives what the parser built, and
// ParseOk() / ParseStatus() tell what went wrong. No DTD entity is expanded, comments and
// processing instructions are dropped, and elements nested deeper than c_maxDepth levels are not
// listed (the status says so). Each distinct element path is kept once; when the paths would
// hold more than PathBudget(length of the text) characters in all, the list ends at the element
// that would go over (the status says so), so memory and time stay linear in the text. The tree
// exists only during construction; a parser is immutable afterwards, so its const operations may
// run on several threads at once.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    class XmlParser
    {
    public:
        ESS_TYPEDEF(XmlParserException);

        static const int c_maxDepth = 256;

        // The characters the distinct element paths of a text of 'textSize' characters may hold.
        static constexpr std::size_t PathBudget(std::size_t textSize) { return 4 * textSize + 65536; }

        // Names repeat from element to element: records of one parse share each distinct name.
        using SharedText = std::shared_ptr<const std::wstring>;

        class Node
        {
        public:
            class Attribute
            {
            public:
                Attribute(SharedText name, std::wstring value);

                const std::wstring& Name() const { return *m_name; }
                const std::wstring& AsString() const { return m_value; }
                long long AsInt() const;
                unsigned long long AsUInt() const;
                unsigned int AsUnsigned() const;
                double AsDouble() const;
                bool AsBool() const;  // exactly the forms of Utils::BoolFromStr
                // name="value"
                std::wstring ToString() const;

            private:
                SharedText m_name;
                std::wstring m_value;
            };

            Node(SharedText name, std::wstring value, std::vector<Attribute> attributes);

            const std::wstring& Name() const { return *m_name; }
            const std::wstring& AsString() const { return m_value; }
            long long AsInt() const;
            unsigned long long AsUInt() const;
            double AsDouble() const;
            bool AsBool() const;

            std::vector<std::wstring> ListAttributes() const;
            bool AttrExists(const std::wstring& name) const;
            // "Attribute <name> does not exist." when absent.
            const Attribute& operator[](const std::wstring& name) const;
            // "<name" + "\n\t\t" + attribute for each attribute, then ">\n\t" text "\n</name>"
            // or "/>" without text. A diagnostic form, not meant to be read back.
            std::wstring ToString() const;

        private:
            SharedText m_name;
            std::wstring m_value;
            std::vector<Attribute> m_attributes;
        };

        explicit XmlParser(const std::wstring& text);

        std::vector<std::wstring> ListNodes() const;
        bool NodeExists(const std::wstring& name) const;
        // "Node <name> does not exist." when absent.
        const Node& operator[](const std::wstring& name) const;
        // Each node's ToString() and "\n".
        std::wstring ToString() const;

        // Whether the whole text was a well-formed document within the limits, and the
        // parser's description of what went wrong ("No error" when nothing did).
        bool ParseOk() const { return m_parseOk; }
        const std::wstring& ParseStatus() const { return m_parseStatus; }

    private:
        std::vector<Node> m_nodes;
        bool m_parseOk = false;
        std::wstring m_parseStatus;
    };

    // Replaces '"', '&', '\'', '<' and '>' by their entities; with dropControlChars, characters
    // below 32 other than CR and LF are dropped.
    std::wstring EscapeXml(const std::wstring& text, bool dropControlChars);
}
