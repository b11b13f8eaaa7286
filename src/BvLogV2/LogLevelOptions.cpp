/*
 * Turns a level option text into a lookup from node path to level mask, plus a readable summary.
 * ParseLogLevelOptions splits the text into a sorted map, ModeToMask converts the modes, and
 * LevelMapper files each result under an exact name or as a Wildcard. Nothing is returned until
 * every item has converted, so one bad mode discards the whole option. The returned function
 * shares ownership of the mapper, which is not modified after parsing.
 */
#include "BvLogV2/LogLevelOptions.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/algorithm/string/split.hpp>
#include <fmt/format.h>

#include "BvLogV2/BvLogPath.h"
#include "BvLogV2/LogLevels.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/IntToString.h"
#include "Utils/LexicalCast.h"
#include "Utils/ParseOptionsMap.h"

namespace BvLogV2
{
    namespace
    {
        [[noreturn]] void Raise(const std::string& text, const char* function)
        {
            ESS::DoException<ESS::Exception>(ESS::ToWide(text),
                                             ESS::CppLocation{"src/BvLogV2/BvLogTagV2", function, __LINE__});
        }

        // A node with "*": the literal pieces between the stars, matched over the whole path with
        // the first piece as its prefix, the last as its suffix and the others found leftmost in
        // order between them. Time is linear in the path for a given pattern; nothing can throw.
        class Wildcard
        {
        public:
            explicit Wildcard(const std::string& node)
            {
                // Adjacent stars are not merged: "*" gives two empty pieces and so matches every
                // name, and "a**b" gives "a", "" and "b".
                boost::split(m_pieces, node, [](char c) { return c == '*'; });
            }

            bool Match(const std::string& name) const
            {
                const std::string& first = m_pieces.front();
                const std::string& last = m_pieces.back();
                // The length test stops prefix and suffix from sharing characters: "ab*ba" needs
                // four, so "aba" fails. It also keeps name.size() - last.size() from wrapping
                // below zero.
                if (name.size() < first.size() + last.size() || name.compare(0, first.size(), first) != 0 ||
                    name.compare(name.size() - last.size(), last.size(), last) != 0)
                    return false;
                std::size_t pos = first.size();
                const std::size_t end = name.size() - last.size();
                // The leftmost hit leaves the most room for later pieces, so no backtracking is
                // needed. A piece has to end at or before the suffix; an empty piece is found at
                // pos and moves nothing.
                for (std::size_t i = 1; i + 1 < m_pieces.size(); ++i)
                {
                    const std::string& piece = m_pieces[i];
                    const std::size_t at = name.find(piece, pos);
                    if (at == std::string::npos || at + piece.size() > end)
                        return false;
                    pos = at + piece.size();
                }
                return true;
            }

        private:
            std::vector<std::string> m_pieces;  // at least two: the node has a star
        };

        class LevelMapper
        {
        public:
            void Add(const std::string& node, LogLevelMask mask)
            {
                if (node.find('*') == std::string::npos)
                {
                    m_exact[node] = mask;
                    return;
                }
                m_patterns.emplace_back(Wildcard(node), mask);
            }

            // An entry with mask 0 comes back as a value, which is different from none: the first
            // switches the node off, the second leaves the choice to the caller.
            boost::optional<unsigned int> Find(const Path& path) const
            {
                boost::optional<unsigned int> res;
                const std::string& name = path.FullName();
                auto it = m_exact.find(name);
                if (it != m_exact.end())
                {
                    res = it->second;
                    return res;
                }
                // Patterns were added in the byte order of their nodes, so a broad one can win
                // over a narrower one: "R.*" sorts before "R.Net*" and decides for "R.Net.Http".
                for (const auto& p : m_patterns)
                {
                    if (p.first.Match(name))
                    {
                        res = p.second;
                        break;
                    }
                }
                return res;
            }

        private:
            std::map<std::string, LogLevelMask> m_exact;
            std::vector<std::pair<Wildcard, LogLevelMask>> m_patterns;
        };

        // A level number: an optional minus and at most four decimal digits, checked before any
        // conversion runs; anything else is the conversion error.
        short LevelNumber(const std::string& text)
        {
            // Both "" and "-" leave zero digits and are refused. The count is checked before the
            // iterators are formed, and four digits (at most 9999) fit a short.
            const std::size_t digits = text.size() - (text.compare(0, 1, "-") == 0 ? 1 : 0);
            const bool ok = digits >= 1 && digits <= 4 &&
                            std::all_of(text.end() - static_cast<std::ptrdiff_t>(digits), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
            if (!ok)
                ESS_THROW(BadLexicalCast, LexCastHelpers::MakeMsg("not a level number", LexCastHelpers::ToWStr(text),
                                                                  "std::string", "short"));
            return static_cast<short>(std::stoi(text));
        }

        [[noreturn]] void BadMode(const std::string& mode, const std::string& node)
        {
            Raise(fmt::format("Unable to parse mode '{}' for node '{}'", mode, node), "ParseLogLevelOptions");
        }

        LogLevelMask ModeToMask(const std::string& mode, const std::string& node)
        {
            if (mode.empty())
                BadMode(mode, node);

            if (mode.compare(0, 2, "0x") == 0)
            {
                // "0x" and one to eight digits, nothing else.
                unsigned int mask = 0;
                // The size limits refuse a bare "0x" and anything longer than eight digits before
                // the conversion sees it.
                if (mode.size() < 3 || mode.size() > 10 || !Utils::HexStringToInt(mode, mask, true))
                    BadMode(mode, node);
                return mask;
            }

            // "7]" enables levels 1 to 7, which is mask 0x7F; "0]" gives mask 0. A lone "]" fails
            // in LevelNumber, not in BadMode.
            if (mode.back() == ']')
            {
                const short n = LevelNumber(mode.substr(0, mode.size() - 1));
                if (n < 0 || n > 32)
                    BadMode(mode, node);
                return LevelToMask(n);
            }

            // A plain number is a legacy level: "3" maps to level 7 and so gives 0x7F, the same
            // mask as "7]".
            const short legacy = LevelNumber(mode);
            return LevelToMask(LegacyLevelToNewLevel(legacy));
        }
    }

    LevelParseResult ParseLogLevelOptions(const std::string& options)
    {
        const std::map<std::string, std::string> items = Utils::ParseOptionsMapCont<Utils::OptionsMap>(options);
        auto mapper = boost::make_shared<LevelMapper>();
        std::string description;
        for (const auto& item : items)
        {
            const LogLevelMask mask = ModeToMask(item.second, item.first);
            mapper->Add(item.first, mask);
            if (!description.empty())
                description += "\n";
            // The summary shows the resulting mask, not the mode as typed: "R.Net=3" is listed as
            // "R.Net = Info]".
            description += fmt::format("{} = {}", item.first, LevelMaskToString(mask));
        }

        LevelParseResult res;
        res.m_fn = [mapper](const Path& path) { return mapper->Find(path); };
        res.m_description = description;
        return res;
    }
}
