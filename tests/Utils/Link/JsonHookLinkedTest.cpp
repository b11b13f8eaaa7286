// A program that reads JSON like any other, without naming the UTF-16 escape joining: the joining
// is linked in with the reader and installed by the start-up's delayed initialisers.
#include <gtest/gtest.h>

#include "Utils/JsonNode.h"

TEST(JsonHookLinkedTest, ASurrogatePairReadsAsOneCharacter)
{
    const Utils::JsonNode root(L"[\"\\uD83D\\uDE00\"]");
    EXPECT_EQ(std::wstring(1, static_cast<wchar_t>(0x1F600)), root[0].AsString());
}
