// Meta-configuration lines on arbitrary text, applied to a few options.
#include <QString>

#include "Utils/MetaConfig.h"
#include "Utils/MetaConfigLoader.h"
#include "Utils/StringList.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    // The first byte is not consumed: its low bit picks the case mode and it stays in the text, so
    // input "a" (0x61) turns ignoreCase on. Empty input leaves it off.
    const bool ignoreCase = size > 0 && (data[0] & 1) != 0;
    const Utils::StringList lines(reinterpret_cast<const char*>(data), static_cast<int>(size), "UTF-8");

    bool optBool = false;
    int optInt = 0;
    QString optQString;
    Utils::MetaConfig cfg(ignoreCase);
    cfg.Add(optBool, "optBool", "a flag");
    cfg.Add(optInt, "optInt", "");
    cfg.Add(optQString, "optQString", "text");
    cfg.Complete();
    try
    {
        const Utils::MetaConfigLoader loader(lines, ignoreCase);
        // Looks up each name under the opposite case mode from the one the loader was built with.
        for (int i = 0; i < loader.Size(); ++i)
            loader.NameExists(loader.NameAt(i), !ignoreCase);
        cfg.LoadFrom(loader);
    }
    catch (const ESS::Exception&)
    {
    }
    // Reached after a refused load too, so saving and listing must cope with options left by a
    // failed LoadFrom.
    Utils::StringList saved;
    cfg.SaveTo(saved);
    cfg.ListAllFields();
    return 0;
}
