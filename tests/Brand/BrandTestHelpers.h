#pragma once
// Brand files for tests: a fixture's lines with a few edits, written to a fresh folder. Edits
// match "key = value" lines of a section by key; the fixture's other lines stay as they are.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "Brand/BrandConfig.h"

#include "TestSupport/TestData.h"
#include "Utils/IniFile.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"
#include "Utils/UtilsTestHelpers.h"

namespace BrandTest
{
    class BrandText
    {
    public:
        // tests/data/Brand/<name>
        static BrandText Fixture(const std::string& name = "brand.ini")
        {
            BrandText text;
            std::ifstream in(TestSupport::DataPath("Brand/" + name), std::ios::binary);
            if (!in)
                ADD_FAILURE() << "no fixture " << TestSupport::DataPath("Brand/" + name);
            for (std::string line; std::getline(in, line);)
                text.m_lines.push_back(line);
            return text;
        }

        // Replaces the key's line, or adds one at the end of the section (the section at the end
        // of the file when there is none).
        BrandText& Set(const std::string& section, const std::string& key, const std::string& value)
        {
            const std::string line = key + " = " + value;
            const std::size_t at = Find(section, key);
            if (at != std::string::npos)
            {
                m_lines[at] = line;
                return *this;
            }
            std::size_t end = SectionEnd(section);
            if (end == std::string::npos)
            {
                m_lines.push_back("[" + section + "]");
                end = m_lines.size();
            }
            m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(end), line);
            return *this;
        }

        BrandText& Remove(const std::string& section, const std::string& key)
        {
            const std::size_t at = Find(section, key);
            if (at != std::string::npos)
                m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(at));
            return *this;
        }

        // The header and its lines.
        BrandText& RemoveSection(const std::string& section)
        {
            const std::size_t begin = Header(section);
            if (begin == std::string::npos)
                return *this;
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(begin),
                          m_lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(section)));
            return *this;
        }

        const std::vector<std::string>& Lines() const { return m_lines; }

        std::string Text() const
        {
            std::string text;
            for (const std::string& line : m_lines)
                text += line + "\n";
            return text;
        }

    private:
        std::size_t Header(const std::string& section) const
        {
            for (std::size_t i = 0; i < m_lines.size(); ++i)
                if (m_lines[i] == "[" + section + "]")
                    return i;
            return std::string::npos;
        }

        // The index after the section's last line; npos without the section.
        std::size_t SectionEnd(const std::string& section) const
        {
            const std::size_t header = Header(section);
            if (header == std::string::npos)
                return header;
            std::size_t i = header + 1;
            while (i < m_lines.size() && (m_lines[i].empty() || m_lines[i][0] != '['))
                ++i;
            while (i > header + 1 && m_lines[i - 1].empty())
                --i;
            return i;
        }

        std::size_t Find(const std::string& section, const std::string& key) const
        {
            const std::size_t header = Header(section);
            if (header == std::string::npos)
                return header;
            for (std::size_t i = header + 1; i < SectionEnd(section); ++i)
            {
                const std::size_t eq = m_lines[i].find('=');
                if (eq != std::string::npos && Utils::TrimBlanks(m_lines[i].substr(0, eq)) == key)
                    return i;
            }
            return std::string::npos;
        }

        std::vector<std::string> m_lines;
    };

    // The INI model of lines as the brand file is read (sections allowed).
    inline std::unique_ptr<Utils::IniFile> ParseIni(const std::vector<std::string>& lines)
    {
        Utils::IniFileConfig config;
        config.m_sectionsAllowed = true;
        const auto same = [](const std::string& line) { return line; };
        return std::make_unique<Utils::IniFile>(lines, same, config);
    }

    // Files written into one fresh folder, removed at the end of the scope.
    class BrandFiles
    {
    public:
        // <folder>/<name>; the path as the brand configuration takes it.
        std::wstring Write(const BrandText& text, const std::string& name = "brand.ini") const
        {
            const boost::filesystem::path path = m_dir.Path() / name;
            std::ofstream(path.string(), std::ios::binary | std::ios::trunc) << text.Text();
            return Utils::Utf8ToWstring(path.string());
        }

        const boost::filesystem::path& Folder() const { return m_dir.Path(); }

    private:
        UtilsTest::TempDir m_dir;
    };

    // Tests that load brand files of their own.
    class BrandFileTest : public ::testing::Test
    {
    protected:
        std::unique_ptr<Brand::BrandConfig> Load(const BrandText& text) const
        {
            return std::make_unique<Brand::BrandConfig>(m_files.Write(text));
        }

        BrandFiles m_files;
    };
}
