#pragma once
// One option's entry in AppUtils::AppConfig: its member name, its key in config.ini, its
// description, and the text getter and setter of its current value. Items are values; a copy
// shares the option's value through the getter and setter. The setter raises on text it does not
// accept and then leaves the value unchanged.

#include <string>

#include <boost/function.hpp>

namespace AppUtils
{
    struct AppConfigItem
    {
        std::string m_name;         // the member name, "m_..."
        std::string m_fileName;     // the key in config.ini (MakeFieldFileName)
        std::string m_description;  // may be empty; "[hidden!] " in front keeps it out of the dump
        boost::function<std::string ()> m_getter;               // the value as configuration text
        boost::function<void (const std::string&)> m_setter;    // configuration text to the value
    };
}
