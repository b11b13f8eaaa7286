#include "BvLogV2/LogLevelOptions.h"

#include <map>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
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

        class LevelMapper
        {
        public:
            // A wildcard node becomes a pattern: metacharacters escaped, then each "\*" made ".*"
            // (sed-style replacements).
            LevelMapper()
                : m_escape(R"([.^$|()\[\]{}*+?\\])"), m_escapeFmt(R"(\\&)"),
                  m_star(R"(\\\*)"), m_starFmt(R"(\.\*)")
            {
            }

            void Add(const std::string& node, LogLevelMask mask)
            {
                if (node.find('*') == std::string::npos)
                {
                    m_exact[node] = mask;
                    return;
                }
                const std::string escaped = boost::regex_replace(node, m_escape, m_escapeFmt, boost::format_sed);
                const std::string pattern = boost::regex_replace(escaped, m_star, m_starFmt, boost::format_sed);
                m_patterns.emplace_back(boost::regex(pattern), mask);
            }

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
                for (const auto& p : m_patterns)
                {
                    if (boost::regex_match(name, p.first))
                    {
                        res = p.second;
                        break;
                    }
                }
                return res;
            }

        private:
            const boost::regex m_escape;
            const std::string m_escapeFmt;
            const boost::regex m_star;
            const std::string m_starFmt;
            std::map<std::string, LogLevelMask> m_exact;
            std::vector<std::pair<boost::regex, LogLevelMask>> m_patterns;
        };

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
                if (mode.size() < 3 || mode.size() > 10 || !Utils::HexStringToInt(mode, mask, true))
                    BadMode(mode, node);
                return mask;
            }

            if (mode.back() == ']')
            {
                const short n = LexicalCast<short>(mode.substr(0, mode.size() - 1));
                if (n < 0 || n > 32)
                    BadMode(mode, node);
                return LevelToMask(n);
            }

            const short legacy = LexicalCast<short>(mode);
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
            description += fmt::format("{} = {}", item.first, LevelMaskToString(mask));
        }

        LevelParseResult res;
        res.m_fn = [mapper](const Path& path) { return mapper->Find(path); };
        res.m_description = description;
        return res;
    }
}
