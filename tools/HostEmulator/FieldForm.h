#pragma once
// The fields of a scenario or remote-peer command, read by the form its table row declares: the
// same text the help prints after the command's name, so what the help shows and what is taken
// cannot differ. Every command's fields are checked here, in one place, before its handler runs.
//
// A form is a run of fields, each ":<kind>" or ":word", optional within "[...]":
//   ":<n>"  ":<code>[:<n-th>]"  "[:<server>]"  ":<from>[:<to>][:nowait]"  ":<n|all>"  ":<n>:<text>"
// A word outside '<>' ("[:null]") is typed as it is. Between '<>' stands a kind (FieldKinds()) or,
// with '|', alternatives, each a kind or a word typed as it is ("<up|down>", "<n|all>"). A name
// that is no kind ("<Name>", "<server>") is one field that is not empty. "<text>" takes the rest
// of the command, colons and all, and ends the form. An optional field that is not a word is
// passed over when what stands there is the word of an optional field after it
// ("peer-blast:5:nowait"); an optional word is taken only when typed.
//
// Pure functions on constant tables that are never destroyed, any thread.

#include <string>
#include <vector>

#include "HelpTable.h"

namespace HostEmu
{
    // The pieces of the text between the separators, empty ones too ("a::b" is "a", "", "b"; ""
    // is one empty piece): a command's fields at ':', a form's alternatives at '|'.
    std::vector<std::string> SplitAt(const std::string& text, char separator);

    // Throws std::invalid_argument saying which field is wrong and why, quoting it:
    //   "a field is missing (usage: send:<length>[:<count>])"
    //   "surplus field '5' (usage: initialized)"
    //   "'x' is not a whole number from 0 to 4294967295 (decimal digits)", "'sideways' is not up or down"
    // fields[0] is the command's name.
    void CheckFields(const std::string& form, const std::vector<std::string>& fields);

    // The kinds a form can name, one help row each ("<n> <count> ...", "a whole number from 0 to ...").
    std::vector<HelpRow> FieldKinds();

    // Why 'form' is not a form as above, or "" (for the tables' tests).
    std::string FormFault(const std::string& form);
    // Fields the form takes (every optional field typed), after the command's name: a sample value
    // of each field's kind (for the tables' tests).
    std::vector<std::string> SampleFields(const std::string& form);
}
