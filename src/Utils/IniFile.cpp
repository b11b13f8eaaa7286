/*
 * Builds the sections in one pass over the source. Load cleans each line with SimplifyLine, hands
 * headers to LoadHeader and makes an item of the current section from any other non-empty line.
 * Comment depth and current section carry over between lines, so lines must come in file order.
 * CreateAndRegisterSection fills both the section list and the name index that the lookups read.
 */
#include "Utils/IniFile.h"

#include <memory>

#include "Utils/CommentCutter.h"

namespace
{
    std::string ErrorLineText(const Utils::IniFileConfig& config, const std::string& line)
    {
        return config.m_errorLineText ? config.m_errorLineText(line) : line;
    }
}

std::string Utils::IniFile::SimplifyLine(const std::string& rawLine, const IniFileConfig& config, int& depth,
                                         std::string& error)
{
    const CommentMarkers<std::string> markers{config.m_lineComment, config.m_blockCommentBegin,
                                              config.m_blockCommentEnd, config.m_quote};
    bool failed = false;
    std::string line = CutComments(rawLine, markers, depth, failed);
    if (failed)
        error = "Can't close global comment";
    return line;
}

void Utils::IniFile::Load(IIniFileDataSource& src, const IniFileConfig& config)
{
    int depth = 0;
    IniFileSection* current = nullptr;
    // Blank and comment lines are counted too, so an error gives the position in the source.
    for (int lineNumber = 0; !src.Eof(); ++lineNumber)
    {
        const std::string raw = src.ReadNextLine();
        std::string error;
        const std::string line = SimplifyLine(raw, config, depth, error);
        if (!error.empty())
            IniFileUtils::ThrowParseError(error, lineNumber, ErrorLineText(config, raw));
        if (line.empty())
            continue;
        if (line[0] == '[')
        {
            LoadHeader(line, lineNumber, raw, config, current);
            continue;
        }
        // Items ahead of the first header open "default" on demand. If duplicate sections are
        // disallowed, a later "[default]" header then fails as a duplicate.
        if (current == nullptr)
            current = CreateAndRegisterSection("default", true);
        current->AddItem(new IniFileItem(line, lineNumber, config.m_quote), !config.m_duplicateItemsAllowed);
    }
    // A block comment still open at the end only means the rest of the text was comment.
    if (m_sections.Size() == 0)
        CreateAndRegisterSection("default", true);
}

void Utils::IniFile::LoadHeader(const std::string& line, int lineNumber, const std::string& raw,
                                const IniFileConfig& config, IniFileSection*& current)
{
    if (!config.m_sectionsAllowed)
        IniFileUtils::ThrowParseError("Sections not allowed", lineNumber, ErrorLineText(config, raw));
    // "[]" passes and gives an empty name, which the identifier rule accepts. The text between the
    // brackets is not trimmed, so "[ a]" fails that rule on its leading blank.
    if (line.size() < 2 || line.back() != ']')
        IniFileUtils::ThrowParseError("Bad section syntax", lineNumber, ErrorLineText(config, raw));
    current = CreateAndRegisterSection(line.substr(1, line.size() - 2), !config.m_duplicateSectionsAllowed);
}

// When duplicates are allowed, a repeated name still joins m_sections, but emplace leaves the
// index on the first one, so name lookups do not reach the later ones.
Utils::IniFileSection* Utils::IniFile::CreateAndRegisterSection(const std::string& name, bool checkDuplicates)
{
    if (checkDuplicates && SectionByName(name) != nullptr)
        IniFileUtils::ThrowParseError("Duplicate section, name " + name, -1, "");
    std::unique_ptr<IniFileSection> section(new IniFileSection(name));
    m_sections.Add(section.get());
    m_firstByName.emplace(name, section.get());
    return section.release();
}

Utils::IniFileSection& Utils::IniFile::operator[](const std::string& name) const
{
    IniFileSection* section = SectionByName(name);
    if (section == nullptr)
        ThrowSectionNotFound(name);
    return *section;
}

Utils::IniFileSection* Utils::IniFile::SectionByName(const std::string& name) const
{
    const auto it = m_firstByName.find(name);
    return it != m_firstByName.end() ? it->second : nullptr;
}

void Utils::IniFile::ThrowSectionNotFound(const std::string& name) const
{
    ESS_THROW(SectionNotFound, "Section not found, name " + name);
}
