/*
 * Fills an application record from a property-list dictionary by walking its children in pairs and
 * looking each key up in a fixed table of fields.
 */
#include "Platform/MacImpl/ProgramInfo.h"

#include <cstring>

#include <pugixml.hpp>

namespace MacSpec
{
    namespace
    {
        std::wstring* FieldOf(ProgramInfo& record, const char* key)
        {
            // Pairs each key with a pointer to member, so one loop serves all the fields; keys are
            // compared exactly, including case.
            const std::pair<const char*, std::wstring ProgramInfo::*> c_keys[] = {
                {"_name", &ProgramInfo::name},
                {"app_store", &ProgramInfo::appStore},
                {"has64BitIntelCode", &ProgramInfo::has64BitIntelCode},
                {"info", &ProgramInfo::info},
                {"lastModified", &ProgramInfo::lastModified},
                {"path", &ProgramInfo::path},
                {"runtime_environment", &ProgramInfo::runtimeEnvironment},
                {"version", &ProgramInfo::version},
            };
            for (const auto& k : c_keys)
            {
                if (std::strcmp(k.first, key) == 0)
                    return &(record.*k.second);
            }
            return nullptr;
        }
    }

    ProgramInfo::ProgramInfo(const pugi::xml_node& dict)
    {
        pugi::xml_node key = dict.first_child();
        while (key)
        {
            const pugi::xml_node value = key.next_sibling();
            std::wstring* field = FieldOf(*this, key.child_value());
            // A last key without a value gives a null node, whose text is empty in pugixml, so the
            // field becomes empty and the loop ends below.
            if (field != nullptr)
                *field = pugi::as_wide(value.child_value());
            if (!value)
                break;
            key = value.next_sibling();
        }
    }
}
