#pragma once
// The INI model: a list of text lines parsed into named sections of name/value items.
//
// Built completely by its constructor (a syntax fault raises IniFileParseError and no model is
// left) and only read afterwards, so several threads may read one model at once. It holds at least
// one section. Names compare exactly, byte for byte; the texts are kept as the line converter
// produced them (the readers pass Windows-1251 bytes) and nothing is converted here.

#include <string>
#include <unordered_map>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "Utils/IniFileConfig.h"
#include "Utils/IniFileSection.h"
#include "Utils/IniFileUtils.h"
#include "Utils/ManagedList.h"

namespace Utils
{
    // Where the loader reads its lines from.
    class IIniFileDataSource : public IBasicInterface
    {
    public:
        virtual bool Eof() = 0;
        virtual std::string ReadNextLine() = 0;
    };

    class IniFile
    {
    public:
        ESS_TYPEDEF(SectionNotFound);

        // Lines of a container, each turned into narrow text by the converter. Reading past the
        // end is fatal ("!Eof()").
        template<class TCont, class TConvFunc>
        class ContDataSrc : public IIniFileDataSource
        {
        public:
            ContDataSrc(const TCont& lines, const TConvFunc& conv)
                : m_conv(conv), m_current(lines.begin()), m_end(lines.end()) {}

            bool Eof() override { return m_current == m_end; }

            std::string ReadNextLine() override
            {
                ESS_ASSERT(!Eof());
                std::string line = m_conv(*m_current);
                ++m_current;
                return line;
            }

        private:
            const TConvFunc& m_conv;
            typename TCont::const_iterator m_current;
            typename TCont::const_iterator m_end;
        };

        template<class TCont, class TConvFunc>
        IniFile(const TCont& lines, const TConvFunc& conv, const IniFileConfig& config)
        {
            ContDataSrc<TCont, TConvFunc> src(lines, conv);
            Load(src, config);
        }

        IniFile(const IniFile&) = delete;
        IniFile& operator=(const IniFile&) = delete;

        // Lookups; the first match wins when duplicates were allowed.
        IniFileSection& operator[](const std::string& name) const;  // or SectionNotFound
        IniFileSection* SectionByName(const std::string& name) const;
        [[noreturn]] void ThrowSectionNotFound(const std::string& name) const;

        // The line cleaner: comments removed, the result trimmed. 'depth' is the block-comment
        // nesting carried from line to line; a non-empty 'error' reports a fault.
        static std::string SimplifyLine(const std::string& line, const IniFileConfig& config, int& depth,
                                        std::string& error);

        ManagedList<IniFileSection> m_sections;  // add through CreateAndRegisterSection only

    private:
        void Load(IIniFileDataSource& src, const IniFileConfig& config);
        void LoadHeader(const std::string& line, int lineNumber, const std::string& raw,
                        const IniFileConfig& config, IniFileSection*& current);
        IniFileSection* CreateAndRegisterSection(const std::string& name, bool checkDuplicates);

        // The first section of each name, so many sections stay cheap to load and look up.
        std::unordered_map<std::string, IniFileSection*> m_firstByName;
    };
}
