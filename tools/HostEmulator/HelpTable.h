#pragma once
// One line of the host emulator's help: what the user types (an option with its value, or a
// scenario command with its fields) and what it does. The option and command tables give these
// rows from the same entries their parsers look names up in.

#include <string>
#include <vector>

namespace HostEmu
{
    struct HelpRow
    {
        std::string usage;  // "--link-rate <rate>", "entry:<Name>[:null]"
        std::string help;   // one line
    };

    // The rows of a table whose entries have a name, a form and a help text: the usage is the
    // name, then 'separator' when the form is not empty, then the form.
    template<class Table>
    std::vector<HelpRow> HelpRows(const Table& table, const char* separator = "")
    {
        std::vector<HelpRow> rows;
        for (const auto& entry : table)
            rows.push_back({std::string(entry.name) + (*entry.form != '\0' ? separator : "") + entry.form, entry.help});
        return rows;
    }

    // "  <usage>  <help>" a row, the help column aligned, each line ending in "\n".
    std::string FormatHelp(const std::vector<HelpRow>& rows);
}
