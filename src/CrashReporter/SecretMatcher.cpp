/*
 * Builds an Aho-Corasick automaton over a set of texts and moves through it one character at a
 * time. The constructor grows a trie in per-node edge lists, lays the edges out in one shared
 * array, fills the root's ASCII table and then calls Link. That order matters, since Link already
 * moves with Step, which reads the sorted edges and the table. After that, Step alone carries a
 * scan's state from character to character.
 */
#include "CrashReporter/SecretMatcher.h"

#include <algorithm>

namespace CrashReporter
{
    SecretMatcher::SecretMatcher(const std::vector<const std::wstring*>& texts)
    {
        // The trie of the texts, each node's edges in a list of its own until they are laid out.
        std::vector<std::vector<Edge>> children(1);
        m_nodes.resize(1);
        for (const std::wstring* text : texts)
        {
            std::uint32_t node = c_root;
            for (wchar_t c : *text)
            {
                std::vector<Edge>& edges = children[node];
                const auto found =
                    std::find_if(edges.begin(), edges.end(), [c](const Edge& e) { return e.m_char == c; });
                if (found != edges.end())
                {
                    node = found->m_to;
                    continue;
                }
                const auto next = static_cast<std::uint32_t>(m_nodes.size());
                // The push comes before children grows: 'edges' refers to an element of children,
                // and emplace_back may move the elements and leave it dangling.
                edges.push_back(Edge{c, next});
                m_nodes.emplace_back();
                children.emplace_back();
                node = next;
            }
            if (node != c_root)
                m_nodes[node].m_length = static_cast<std::uint32_t>(text->size());
        }
        for (std::size_t i = 0; i < children.size(); ++i)
        {
            std::vector<Edge>& edges = children[i];
            // Child searches the range by bisection, so a node's edges must be in character order.
            std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.m_char < b.m_char; });
            m_nodes[i].m_firstEdge = static_cast<std::uint32_t>(m_edges.size());
            m_edges.insert(m_edges.end(), edges.begin(), edges.end());
            m_nodes[i].m_endEdge = static_cast<std::uint32_t>(m_edges.size());
        }
        // A character that starts no text maps back to the root, so Step can return the entry
        // without checking for c_none.
        for (wchar_t c = 0; c < 128; ++c)
        {
            const std::uint32_t child = Child(c_root, c);
            m_rootAscii[c] = child == c_none ? c_root : child;
        }
        Link();
    }

    // Breadth first, so that a node's suffixes (all shorter) have their links before it.
    void SecretMatcher::Link()
    {
        std::vector<std::uint32_t> queue{c_root};
        for (std::size_t head = 0; head < queue.size(); ++head)
        {
            const std::uint32_t node = queue[head];
            for (std::uint32_t e = m_nodes[node].m_firstEdge; e < m_nodes[node].m_endEdge; ++e)
            {
                const std::uint32_t child = m_edges[e].m_to;
                // With the texts "abcd" and "bc", the node "abc" is reached from "ab", whose link
                // is "b"; stepping from there with 'c' gives "bc". The root's children get the
                // root directly, as stepping from the root would return the child itself and its
                // link would loop.
                const std::uint32_t fail = node == c_root ? c_root : Step(m_nodes[node].m_fail, m_edges[e].m_char);
                Node& n = m_nodes[child];
                n.m_fail = fail;
                n.m_longest = std::max(n.m_length, m_nodes[fail].m_longest);
                // Nodes that are no text are skipped, so a walk along m_outLink meets texts only,
                // each shorter than the one before, and ends at c_none, which the root keeps.
                n.m_outLink = m_nodes[fail].m_length != 0 ? fail : m_nodes[fail].m_outLink;
                queue.push_back(child);
            }
        }
    }

    std::uint32_t SecretMatcher::Child(std::uint32_t node, wchar_t c) const
    {
        const auto begin = m_edges.begin() + m_nodes[node].m_firstEdge;
        const auto end = m_edges.begin() + m_nodes[node].m_endEdge;
        const auto found = std::lower_bound(begin, end, c, [](const Edge& e, wchar_t ch) { return e.m_char < ch; });
        return found != end && found->m_char == c ? found->m_to : c_none;
    }

    // Each fall back shortens the matched suffix, which grew by at most one a character: the
    // steps over a text are at most twice its length.
    std::uint32_t SecretMatcher::Step(std::uint32_t node, wchar_t c) const
    {
        for (;;)
        {
            // The lower bound matters where wchar_t is signed: a negative value would index before
            // the table.
            if (node == c_root && c >= 0 && c < 128)
                return m_rootAscii[c];
            const std::uint32_t next = Child(node, c);
            if (next != c_none)
                return next;
            if (node == c_root)
                return c_root;
            node = m_nodes[node].m_fail;
        }
    }
}
