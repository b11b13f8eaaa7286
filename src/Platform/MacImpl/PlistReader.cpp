/*
 * Turns an XML property list into a tree of PlistValue by recursive descent over a stream reader.
 * Parse checks the outer element and passes the root value to ReadValue, which sends dictionaries
 * and arrays to their own readers; these call it again for their members. A fault at any level
 * returns false all the way up, so callers get a whole tree or none. Find, FindPath and LongValue
 * then query the finished tree.
 */
#include "Platform/MacImpl/PlistReader.h"

#include <climits>
#include <cwchar>

#include <QFile>
#include <QXmlStreamReader>

#include <boost/algorithm/string/split.hpp>

namespace
{
    using PlatformNative::PlistValue;

    bool Scalar(const QStringRef& name, PlistValue::Kind& kind)
    {
        static const std::pair<const char*, PlistValue::Kind> c_kinds[] = {
            {"string", PlistValue::String}, {"integer", PlistValue::Integer}, {"real", PlistValue::Real},
            {"date", PlistValue::Date},     {"data", PlistValue::Data},
        };
        for (const auto& k : c_kinds)
        {
            if (name == QLatin1String(k.first))
            {
                kind = k.second;
                return true;
            }
        }
        return false;
    }

    // Reads the value whose start element is current; false on any fault.
    bool ReadValue(QXmlStreamReader& xml, PlistValue& value, int depth);

    bool ReadDict(QXmlStreamReader& xml, PlistValue& value, int depth)
    {
        value.kind = PlistValue::Dict;
        std::wstring key;
        bool haveKey = false;
        // The loop ends both at the closing tag and on a parse error, which is why hasError is
        // checked after it.
        while (xml.readNextStartElement())
        {
            if (xml.name() == QLatin1String("key"))
            {
                // Keys and values must alternate: two keys in a row, or a value without a key,
                // make the whole list malformed.
                if (haveKey)
                    return false;
                key = xml.readElementText().toStdWString();
                haveKey = true;
                continue;
            }
            if (!haveKey)
                return false;
            PlistValue member;
            if (!ReadValue(xml, member, depth + 1))
                return false;
            // Repeated keys are all stored in file order, and Find later returns the first.
            value.members.emplace_back(key, std::move(member));
            haveKey = false;
        }
        // A key still pending here had no value before the dictionary closed.
        return !haveKey && !xml.hasError();
    }

    bool ReadArray(QXmlStreamReader& xml, PlistValue& value, int depth)
    {
        value.kind = PlistValue::Array;
        while (xml.readNextStartElement())
        {
            PlistValue item;
            if (!ReadValue(xml, item, depth + 1))
                return false;
            value.items.push_back(std::move(item));
        }
        return !xml.hasError();
    }

    bool ReadValue(QXmlStreamReader& xml, PlistValue& value, int depth)
    {
        // The root is level 1, so 64 levels are accepted and the 65th is refused. This bounds the
        // recursion on the call stack.
        if (depth > PlatformNative::c_maxPlistDepth)
            return false;
        const QStringRef name = xml.name();
        if (name == QLatin1String("dict"))
            return ReadDict(xml, value, depth);
        if (name == QLatin1String("array"))
            return ReadArray(xml, value, depth);
        if (name == QLatin1String("true") || name == QLatin1String("false"))
        {
            value.kind = PlistValue::Bool;
            value.text = name.toString().toStdWString();
            // Moves past the end of the element, the position the calling loop needs to find the
            // next sibling.
            xml.skipCurrentElement();
            return !xml.hasError();
        }
        if (!Scalar(name, value.kind))
            return false;
        // A child element inside a scalar raises a reader error, which the next line turns into a
        // failure.
        value.text = xml.readElementText().toStdWString();
        return !xml.hasError();
    }

    boost::optional<PlistValue> Parse(QXmlStreamReader& xml)
    {
        if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
            return boost::none;
        // An empty plist element has no root value and gives none.
        if (!xml.readNextStartElement())
            return boost::none;
        PlistValue root;
        if (!ReadValue(xml, root, 1))
            return boost::none;
        return root;
    }
}

const PlistValue* PlistValue::Find(const std::wstring& key) const
{
    if (kind != Dict)
        return nullptr;
    for (const auto& m : members)
    {
        if (m.first == key)
            return &m.second;
    }
    return nullptr;
}

const PlistValue* PlistValue::FindPath(const std::wstring& keyPath) const
{
    std::vector<std::wstring> keys;
    boost::split(keys, keyPath, [](wchar_t c) { return c == L'.'; });
    const PlistValue* v = this;
    for (const std::wstring& key : keys)
    {
        // Find gives null for anything but a dictionary, so a path that runs through a scalar or
        // an array also ends here.
        v = v->Find(key);
        if (v == nullptr)
            return nullptr;
    }
    return v;
}

long PlistValue::LongValue() const
{
    if (kind == Real)
    {
        const double d = std::wcstod(text.c_str(), nullptr);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too. Converting a value outside the range of long would be undefined.
        if (!(d > double(LONG_MIN) && d < double(LONG_MAX)))
            return 0;
        // Cuts toward zero: "3.9" gives 3 and "-3.9" gives -3.
        return static_cast<long>(d);
    }
    if (kind != String && kind != Integer)
        return 0;
    // "12abc" gives 12, and a text without a leading number gives 0.
    return std::wcstol(text.c_str(), nullptr, 10);  // the leading number; saturates
}

boost::optional<PlistValue> PlatformNative::ReadPlist(const std::string& path)
{
    QFile file(QString::fromLocal8Bit(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return boost::none;
    QXmlStreamReader xml(&file);
    return Parse(xml);
}

boost::optional<PlistValue> PlatformNative::ParsePlist(const std::string& text)
{
    QXmlStreamReader xml(QByteArray(text.data(), static_cast<int>(text.size())));
    return Parse(xml);
}
