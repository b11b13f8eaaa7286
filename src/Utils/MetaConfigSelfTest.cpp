// The self-test of the meta-configuration: an end-to-end scenario and the load status of ten
// short texts.

#include <iostream>

#include "Utils/MetaConfig.h"
#include "Utils/MetaConfigLoader.h"
#include "Utils/StringList.h"
#include "Utils/StringUtils.h"

namespace
{
    using Utils::MetaConfig;
    using Utils::MetaConfigLoader;
    using Utils::StringList;

    // A test configuration that registers its fields on first use.
    class TestBasic
    {
    public:
        virtual ~TestBasic() = default;

        // Called from Config() and not from the constructor, where a virtual call would not reach
        // the override and a derived class's variables would not exist yet.
        virtual void AddFields(MetaConfig& config)
        {
            config.Add(TestName, "TestName", "Test name, formal");
            config.Add(TimeToRunMs, "TimeToRunMs", "Time to run in ms");
            config.Add(LogFileName, "LogFileName", "");
        }

        MetaConfig& Config()
        {
            // The flag lets Config() be called repeatedly: adding options or calling Complete() a
            // second time would be fatal.
            if (!m_registered)
            {
                AddFields(m_config);
                m_config.Complete();
                m_registered = true;
            }
            return m_config;
        }

        QString TestName;
        int TimeToRunMs = 0;
        QString LogFileName;

    private:
        MetaConfig m_config{true};
        bool m_registered = false;
    };

    class TestLapd : public TestBasic
    {
    public:
        void AddFields(MetaConfig& config) override
        {
            TestBasic::AddFields(config);
            config.Add(DropPackets, "DropPackets", "Enable drop L2 packets");
        }

        bool DropPackets = false;
    };

    StringList ScenarioLines()
    {
        StringList lines;
        // The lines also exercise a trailing comment, an empty value and a name in different case:
        // "LogFileNAME" finds "LogFileName" because both loader and configuration ignore case.
        lines << "TestName = TestLapd  // comment..." << "TimeToRunMs = 100" << "DropPackets = true"
              << "LogFileNAME =";
        return lines;
    }

    void ExecTest(bool silent, const StringList& lines)
    {
        const MetaConfigLoader loader(lines, true);
        ESS_TUT_CHECK_TEXT(loader.Size() > 0 && loader.NameAt(0) == "TestName", "loader.NameAt(0) == \"TestName\"");
        // The condition is false whatever the text says, so reaching this check always fails it;
        // the literal serves to name the failure.
        if (loader.ValueAt(0) != "TestLapd")
            ESS_TUT_CHECK(0 && "Bad test type");

        TestLapd test;
        MetaConfig& config = test.Config();
        config.LoadFrom(MetaConfigLoader(lines, true));
        ESS_TUT_CHECK(test.TestName == "TestLapd");
        ESS_TUT_CHECK(test.DropPackets);

        if (!silent)
            std::cout << config.ListAllFields() << "\n\n";
        StringList saved;
        // Saving runs in silent mode too; only the printing is skipped.
        config.SaveTo(saved);
        if (!silent)
        {
            for (const QString& line : saved)
                std::cout << line;
            std::cout.flush();
        }
    }

    // Three options loaded from the texts of the syntax test, in its constructor.
    class SyntaxTestClass
    {
    public:
        enum Status
        {
            NoErrSt = 0,
            SyntaxErrSt = 1,
            DuplicateNameSt = 2,
            BadConversionSt = 3,
            UnknownFieldNameSt = 4,
        };

        // The in-class initializers have run before this body, so the options bind to variables
        // that already exist. A failed check leaves the constructor as an exception.
        SyntaxTestClass()
        {
            m_config.Add(m_optBool, "optBool", "");
            m_config.Add(m_optInt, "optInt", "");
            m_config.Add(m_optQString, "optQString", "");
            m_config.Complete();
            RunCases();
        }

        // Parsing finishes before LoadFrom starts, so a syntax error or duplicate name changes no
        // option. Values carry over from case to case, as they share one configuration.
        int ConfigOk(const StringList& lines)
        {
            try
            {
                m_config.LoadFrom(MetaConfigLoader(lines, true));
            }
            catch (const MetaConfigLoader::SyntaxError&) { return SyntaxErrSt; }
            catch (const MetaConfigLoader::DuplicateName&) { return DuplicateNameSt; }
            catch (const MetaConfig::BadConversion&) { return BadConversionSt; }
            catch (const MetaConfig::UnknownFieldName&) { return UnknownFieldNameSt; }
            return NoErrSt;
        }

    private:
        void RunCases()
        {
            StringList configOk1;
            // The pieces "t" and "rue" join to "true"; the second has no mark and so ends the
            // value.
            configOk1 << "optBool = t\\" << "rue" << "optInt = 1";
            ESS_TUT_CHECK(ConfigOk(configOk1) == NoErrSt);

            StringList configOk2;
            // Once its comment is gone, the second line is a lone mark: it adds nothing but keeps
            // the value open. The result is "begintextend", as each piece is trimmed at its cut.
            configOk2 << "optQString = begin \\" << "\\ //comment" << "text \\" << "end";
            ESS_TUT_CHECK(ConfigOk(configOk2) == NoErrSt);

            StringList configOk3;
            // The "=" in the second line closes optBool at "1" despite the mark, so "1" has to
            // convert to bool.
            configOk3 << "optBool = 1 \\" << "optQString = text";
            ESS_TUT_CHECK(ConfigOk(configOk3) == NoErrSt);

            StringList configOk4;
            // An empty first piece, marks followed by new pairs and a mark at the end of the text
            // all occur here. The values are checked as well, to show that no pair was lost or
            // merged.
            configOk4 << "optBool = \\" << "true\\" << "optInt = 100\\" << "optQString = text\\";
            ESS_TUT_CHECK(ConfigOk(configOk4) == NoErrSt);
            ESS_TUT_CHECK(m_optBool);
            ESS_TUT_CHECK(m_optInt == 100);
            ESS_TUT_CHECK(m_optQString == "text");

            StringList configOk5;
            // Quotes and the tab inside them are ordinary characters to the loader and stay in the
            // value.
            configOk5 << "optQString = \"begin \t\"\\" << "\"text \"\\" << "end";
            ESS_TUT_CHECK(ConfigOk(configOk5) == NoErrSt);

            StringList configWr1;
            // The first line has no mark, so its value is finished and the lone mark after it has
            // nothing to continue.
            configWr1 << "optQString = begin " << "\\" << "text \\" << "end";
            ESS_TUT_CHECK(ConfigOk(configWr1) == SyntaxErrSt);

            StringList configWr2;
            // "text" ends the continued value, which leaves "optBool", without "=", as the error.
            configWr2 << "optQString = some \\" << "text " << "optBool";
            ESS_TUT_CHECK(ConfigOk(configWr2) == SyntaxErrSt);

            StringList configWr3;
            // Parsing stops at the second line, so "optBool = T" is never converted and cannot
            // affect the status.
            configWr3 << "optQString = text" << "optQString = text2" << "optBool = T";
            ESS_TUT_CHECK(ConfigOk(configWr3) == DuplicateNameSt);

            StringList configWr4;
            configWr4 << "optInt = text";
            ESS_TUT_CHECK(ConfigOk(configWr4) == BadConversionSt);

            StringList configWr5;
            // The loader knows no option list and accepts both names; LoadFrom sets optQString
            // first and then fails on the second.
            configWr5 << "optQString = text" << "_unknownOpt_ = text2";
            ESS_TUT_CHECK(ConfigOk(configWr5) == UnknownFieldNameSt);
        }

        bool m_optBool = false;
        int m_optInt = 0;
        QString m_optQString;
        // Declared after the variables, the configuration is destroyed before them, so its options
        // never outlive what they write into.
        MetaConfig m_config{true};
    };
}

void Utils::MetaConfig::RunTest(bool silent)
{
    RunTest(silent, ScenarioLines());
}

void Utils::MetaConfig::RunTest(bool silent, const StringList& scenario)
{
    ExecTest(silent, scenario);
    // The constructor runs all the cases, so creating the object is the whole test; it is not
    // reached when the scenario fails.
    SyntaxTestClass syntaxTest;
}
