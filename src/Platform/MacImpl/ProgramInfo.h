#pragma once
// The record of one installed application as the system profiler describes it in its
// property-list XML: a dictionary element whose children alternate between a key and a value.
// Eight keys are taken, each value as the profiler wrote it; other keys are ignored, a key given
// twice keeps the later value, and a field whose key is absent stays empty. A value type.

#include <string>

namespace pugi { class xml_node; }

namespace MacSpec
{
    struct ProgramInfo
    {
        // From the dictionary node; a node without children gives the empty record.
        explicit ProgramInfo(const pugi::xml_node& dict);

        std::wstring name;                 // "_name"
        std::wstring appStore;             // "app_store"
        std::wstring has64BitIntelCode;    // "has64BitIntelCode"
        std::wstring info;                 // "info"
        std::wstring lastModified;         // "lastModified"
        std::wstring path;                 // "path"
        std::wstring runtimeEnvironment;   // "runtime_environment"
        std::wstring version;              // "version"
    };
}
