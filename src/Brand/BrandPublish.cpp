/*
 * Reads the address before the port, so a missing or malformed port raises with the address
 * already replaced and the port unchanged.
 */
#include "Brand/BrandPublish.h"

#include "Brand/BrandConstants.h"
#include "Utils/IniFile.h"
#include "Utils/LexicalCast.h"

namespace Brand
{
    void BrandPublish::Load(const Utils::IniFile& file)
    {
        const Utils::IniFileSection& section = file[Constants::c_sectionPublish];
        m_publishTo = section.Item(Constants::c_valuePublishTo).m_value;
        m_publishToPort = LexicalCast<unsigned int>(section.Item(Constants::c_valuePublishToPort).m_value);
    }
}
