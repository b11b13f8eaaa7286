#pragma once
// The dotted path of a log node: its own name and its parent's path; the root's full name is its
// own name ("R"), every other node's is the parent's full name, "." and the own name.
// Immutable once built; shared by the node, its children's paths and the node's streams.
//
// A name is not empty and holds only bytes 0x20..0x7F other than "."; anything else ends the
// process with "Bad log name '<name>' (<hex dump>)".

#include <string>

#include <boost/shared_ptr.hpp>

namespace BvLogV2
{
    class Path
    {
    public:
        Path(const boost::shared_ptr<const Path>& parent, const std::string& name);
        Path(const Path&) = delete;
        Path& operator=(const Path&) = delete;

        const boost::shared_ptr<const Path>& Parent() const { return m_parent; }
        const std::string& Name() const { return m_name; }
        const std::string& FullName() const { return m_fullName; }

    private:
        const boost::shared_ptr<const Path> m_parent;  // null for a root
        const std::string m_name;
        std::string m_fullName;
    };
}
