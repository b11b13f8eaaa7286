#pragma once
// The ordered directions of the log root: each an id, a formatter and an output device. Every
// record is formatted and written by each direction in list order. Copies share the formatters
// and devices. Changed only through LogRoot::ChangeDirections, whose callback may read, add
// (through Add), erase and reorder entries.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace BvLogV2
{
    class IFormatter;
    class IOutputDevice;

    class LogDirections
    {
    public:
        class Direction
        {
        public:
            Direction() = default;
            Direction(const std::string& id, const boost::shared_ptr<IFormatter>& formatter,
                      const boost::shared_ptr<IOutputDevice>& device);

            // A non-empty id and both objects set.
            bool Valid() const;
            // "id '<id>'; formatter <class>[ '<info>']; device <class>[ '<info>']"
            std::wstring Info() const;

            std::string m_id;
            boost::shared_ptr<IFormatter> m_formatter;
            boost::shared_ptr<IOutputDevice> m_device;
        };

        // An invalid direction is fatal ("dir.Valid()"), so is an id already in the list
        // ("Dublicate direction: <id>").
        void Add(const Direction& dir);

        // Info() of every direction in list order, joined by "\n".
        std::wstring Info() const;

        std::vector<Direction> m_list;
    };
}
