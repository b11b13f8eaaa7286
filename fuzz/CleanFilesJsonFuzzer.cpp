// The file-cleaning rule of the configuration key "CleanFilesJson": the input's bytes are the
// key's text (UTF-8), read into a rule as the log set-up reads it; a rule's text form is made and
// its expressions are tried on a log file's name. Refusals must be the JSON node's errors; anything
// else (a crash, a leak, undefined behaviour, a hang) is a fault. Nothing is deleted: the rule's
// folder comes from the input.

#include <cstdint>
#include <cstdlib>
#include <string>

#include <QString>

#include "AppUtils/FilesCleaner.h"
#include "BvLogV2/DefaultCfg/DefaultLogConfig.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "FuzzSupport.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

namespace
{
    // The warnings of rules without a path would pile up in the early log's memory store.
    void NoLog()
    {
        static const bool done = []() {
            BvLogV2::DeleteDefaultTmpFile();
            BvLogV2::Instance().ChangeDirections([](BvLogV2::LogDirections& d) { d.m_list.clear(); });
            return true;
        }();
        (void)done;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    NoLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        const boost::optional<AppUtils::CleanFilesData> rule =
            AppUtils::CleanFilesDataFromJson(Utils::LocaleStringToUnicode(text));
        if (!rule)
            return 0;
        if (rule->ToString().empty())
            std::abort();
        if (rule->IsValid())
        {
            const QString name = "log_240101_120000_pid4242.log";
            QRegExp(rule->m_rxFileMask).indexIn(name);
            QRegExp(rule->m_rxFileSkip).indexIn(name);
        }
    }
    catch (const Utils::JsonNode::Error&)
    {
    }
    return 0;
}
