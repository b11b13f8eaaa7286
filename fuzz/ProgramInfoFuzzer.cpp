// System-profiler records from every dictionary of an arbitrary XML document.
#include <pugixml.hpp>

#include "Platform/MacImpl/ProgramInfo.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    pugi::xml_document doc;
    doc.load_buffer(data, size);

    // Every node in document order, without recursion.
    pugi::xml_node node = doc.first_child();
    while (node)
    {
        if (node.type() == pugi::node_element && std::string(node.name()) == "dict")
            MacSpec::ProgramInfo record(node);
        if (node.first_child())
        {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling())
            node = node.parent();
        if (node)
            node = node.next_sibling();
    }
    return 0;
}
