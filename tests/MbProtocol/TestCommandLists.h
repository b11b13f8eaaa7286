#pragma once
// Small command lists of the protocol tests, independent of the catalogue: requests Empty (no
// fields, an empty payload), Number (one int, payload 03 n), Text (one string) and Quiet (one int,
// never traced); responses Number and Text.

#include <string>

#include "BvMeta/MetaInfo.h"
#include "MbProtocol/CommandList.h"

namespace MbTest
{
    class Empty : public MbProtocol::MetaObject
    {
    public:
        BV_META_NO_FIELDS()
    };

    class Number : public MbProtocol::MetaObject
    {
    public:
        Number() { Clear(); }
        explicit Number(int value) : m_value(value) {}
        int m_value;
        BV_META_FIELDS(m_value)
    };

    class Text : public MbProtocol::MetaObject
    {
    public:
        Text() { Clear(); }
        explicit Text(const std::string& text) : m_text(text) {}
        std::string m_text;
        BV_META_FIELDS(m_text)
    };

    class Quiet : public MbProtocol::MetaObject, public MbProtocol::TraitNonTraceable
    {
    public:
        Quiet() { Clear(); }
        int m_value;
        BV_META_FIELDS(m_value)
    };

    class TestRequests : public MbProtocol::CommandList
    {
    public:
        TestRequests() : CommandList(true)
        {
            Add<Empty>();
            Add<Number>();
            Add<Text>();
            Add<Quiet>();
        }
    };

    class TestResponses : public MbProtocol::CommandList
    {
    public:
        TestResponses() : CommandList(false)
        {
            Add<Number>();
            Add<Text>();
        }
    };

    // Request ids.
    constexpr int c_empty = 0;
    constexpr int c_number = 1;
    constexpr int c_text = 2;
    constexpr int c_quiet = 3;
}
