#pragma once
// The occurrences of a set of texts in another text, all found in one pass over it (an
// Aho-Corasick automaton over the set): the time is linear in the text's length plus the
// occurrences reported, whatever the texts look like; building takes the texts' total length times
// the number of characters that follow one prefix. Made and then only read by one
// thread (the crash report's); it keeps no pointer to the texts it was made from.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CrashReporter
{
    class SecretMatcher
    {
    public:
        // Empty texts are left out; a text given twice is found once.
        explicit SecretMatcher(const std::vector<const std::wstring*>& texts);

        // For each position of 'text' at which one of the texts ends, in order of that position:
        // onEnd(end, length) for the longest text ending there only (longestOnly), or for each of
        // them, longest first. 'end' is the index after the occurrence's last character.
        template<class OnEnd>
        void Scan(const std::wstring& text, bool longestOnly, OnEnd onEnd) const
        {
            std::uint32_t state = c_root;
            for (std::size_t i = 0; i < text.size(); ++i)
            {
                state = Step(state, text[i]);
                if (longestOnly)
                {
                    if (m_nodes[state].m_longest != 0)
                        onEnd(i + 1, static_cast<std::size_t>(m_nodes[state].m_longest));
                    continue;
                }
                std::uint32_t out = m_nodes[state].m_length != 0 ? state : m_nodes[state].m_outLink;
                for (; out != c_none; out = m_nodes[out].m_outLink)
                    onEnd(i + 1, static_cast<std::size_t>(m_nodes[out].m_length));
            }
        }

        bool IsEmpty() const { return m_nodes.size() == 1; }

    private:
        static const std::uint32_t c_root = 0;
        static const std::uint32_t c_none = UINT32_MAX;

        struct Edge
        {
            wchar_t m_char;
            std::uint32_t m_to;
        };

        // One prefix of the texts.
        struct Node
        {
            std::uint32_t m_firstEdge = 0;  // its edges, sorted by character: [m_firstEdge, m_endEdge)
            std::uint32_t m_endEdge = 0;
            std::uint32_t m_fail = c_root;  // the longest proper suffix that is a prefix too
            std::uint32_t m_length = 0;     // of the text that is this prefix, 0 when none is
            std::uint32_t m_longest = 0;    // of the longest text that is a suffix of this prefix
            std::uint32_t m_outLink = c_none;  // the next suffix that is a text
        };

        std::uint32_t Child(std::uint32_t node, wchar_t c) const;
        std::uint32_t Step(std::uint32_t node, wchar_t c) const;
        void Link();

        std::vector<Node> m_nodes;
        std::vector<Edge> m_edges;
        // The root's step for each ASCII character (most steps of a text start there).
        std::uint32_t m_rootAscii[128];
    };
}
