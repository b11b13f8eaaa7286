// JSON text (UTF-8) through the document tree with the UTF-16 escape joining installed; a tree
// that loads is walked whole, every node's text asked for.
#include <string>

#include "Utils/JsonFixUtf16.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

namespace
{
    void Walk(const Utils::JsonNode& node, int depth)
    {
        if (depth > 64)
            return;
        (void)node.AsString();
        for (std::size_t i = 0; node.IsArray() && i < node.SubNodesCount(); ++i)
            Walk(node[i], depth + 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = []() {
        Utils::InitJsonFixUtf16();
        return true;
    }();
    (void)initialised;
    const std::wstring text = Utils::Utf8ToWstring(std::string(reinterpret_cast<const char*>(data), size));
    try
    {
        const Utils::JsonNode root(text);
        Walk(root, 0);
    }
    catch (const Utils::JsonNode::Error&)
    {
    }
    return 0;
}
