/*
 * Checks the fields of a command against a form, a short text such as ":<n>[:<text>]". Parse turns
 * the form into a list of items; CheckFields walks items and fields side by side, passing over
 * optional items that do not fit, and SampleFields makes fields from the same list. Two errors are
 * kept apart: a malformed form throws std::logic_error, a field that does not suit its form
 * std::invalid_argument. A form is parsed anew at each call, so no state is kept between calls.
 */
#include "FieldForm.h"

#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <boost/algorithm/string/split.hpp>

#include "NumberField.h"

namespace HostEmu
{
    // Empty pieces are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty
    // piece. Alternatives relies on this to notice "<>" and "<a||b>".
    std::vector<std::string> SplitAt(const std::string& text, char separator)
    {
        std::vector<std::string> pieces;
        boost::algorithm::split(pieces, text, [separator](char c) { return c == separator; });
        return pieces;
    }

    namespace
    {
        constexpr std::uint64_t c_max32 = 0xFFFFFFFFu;

        // What a field of a form may hold. Plain constants (no destructor): an exit on another
        // thread cannot free them while a command is read.
        struct Kind
        {
            const char* names;   // the names a form gives it, ',' between them
            const char* help;
            const char* sample;  // a value it takes
            bool rest;           // takes the rest of the command
            void (*check)(const std::string& field);  // throws std::invalid_argument
        };

        // A name must not recur in another row, since FindKind takes the first match. Between '<>'
        // a name listed here is read as the kind, so it cannot serve there as a plain word.
        // SIGRTMAX is read when a signal is checked, as it may be a run-time value.
        const Kind c_kinds[] = {
            {"n,count,length,total,flags,handle,ms", "a whole number from 0 to 4294967295", "7", false,
             [](const std::string& f) { WholeNumber(f, c_max32); }},
            {"n-th,size,per packet,rounds", "a whole number from 1 to 4294967295", "3", false,
             [](const std::string& f) { WholeNumber(f, c_max32, 1); }},
            {"code", "an exit status, a whole number from 0 to 255", "5", false,
             [](const std::string& f) { WholeNumber(f, 255); }},
            {"bytes,from,to", "a whole number from 0 to 18446744073709551615", "65536", false,
             [](const std::string& f) { WholeNumber(f, std::numeric_limits<std::uint64_t>::max()); }},
            {"seconds", "digits with an optional fraction after '.'", "0.5", false,
             [](const std::string& f) { DecimalNumber(f, "seconds"); }},
            {"signal", "a signal number, from 1 to the highest real-time signal's", "15", false,
             [](const std::string& f) { WholeNumber(f, static_cast<std::uint64_t>(SIGRTMAX), 1); }},
            {"text", "the rest of the command, colons and all; not empty", "some text", true,
             [](const std::string& f) {
                 // Sees the joined rest of the command, so two empty fields make the text ":" and
                 // pass, while a single empty field is refused.
                 if (f.empty())
                     throw std::invalid_argument("the text is empty");
             }},
        };

        const Kind* FindKind(const std::string& name)
        {
            for (const Kind& kind : c_kinds)
            {
                for (const std::string& known : SplitAt(kind.names, ','))
                {
                    if (known == name)
                        return &kind;
                }
            }
            return nullptr;
        }

        struct Alternative
        {
            enum Type { Word, OfKind, Named } type;  // typed as it is; a kind; any field not empty
            std::string text;                        // the word, or the name between '<>'
            const Kind* kind = nullptr;
        };

        struct Item
        {
            bool optional = false;
            std::vector<Alternative> alternatives;

            bool Rest() const { return alternatives.size() == 1 && alternatives[0].kind != nullptr && alternatives[0].kind->rest; }

            // Tells CheckFields how to test an optional item: with words alone a mismatch means
            // the item was left out, while for a kind or a free name it may be a mistyped value
            // that deserves a message.
            bool WordsOnly() const
            {
                for (const Alternative& alternative : alternatives)
                {
                    if (alternative.type != Alternative::Word)
                        return false;
                }
                return true;
            }

            bool HasWord(const std::string& field) const
            {
                for (const Alternative& alternative : alternatives)
                {
                    if (alternative.type == Alternative::Word && alternative.text == field)
                        return true;
                }
                return false;
            }
        };

        // Throws std::logic_error itself, not the derived std::invalid_argument, so a handler for
        // bad fields does not swallow a fault in a form.
        [[noreturn]] void BadForm(const std::string& form, const std::string& why)
        {
            throw std::logic_error("the form '" + form + "' " + why);
        }

        // "<a|b>": each alternative a kind or a word; one name alone a kind or any field.
        std::vector<Alternative> Alternatives(const std::string& form, const std::string& body)
        {
            // "<n|all>" becomes a kind and a word, "<on|off>" two words, and a lone unknown name
            // such as "<path>" accepts any field that is not empty.
            const std::vector<std::string> names = SplitAt(body, '|');
            std::vector<Alternative> alternatives;
            for (const std::string& name : names)
            {
                const Kind* kind = FindKind(name);
                if (name.empty())
                    BadForm(form, "has an empty name between '<>'");
                if (kind != nullptr && kind->rest && names.size() > 1)
                    BadForm(form, "has <" + name + "> among alternatives");
                if (kind != nullptr)
                    alternatives.push_back({Alternative::OfKind, name, kind});
                else
                    alternatives.push_back({names.size() > 1 ? Alternative::Word : Alternative::Named, name, nullptr});
            }
            return alternatives;
        }

        // The form's fields; std::logic_error for a text that is not a form.
        std::vector<Item> Parse(const std::string& form)
        {
            std::vector<Item> items;
            // The position moves inside the body, past one field each turn. For "[:<n>]" it goes
            // from 0 over '[' and ':' to 2, finds '>' at 4, takes "n" and ends at 6, after the
            // ']'. An empty form gives no items.
            for (std::size_t at = 0; at < form.size();)
            {
                Item item;
                item.optional = form[at] == '[';
                at += item.optional ? 1 : 0;
                if (at >= form.size() || form[at] != ':')
                    BadForm(form, "has a field without ':' in front");
                ++at;
                std::size_t end = 0;
                if (at < form.size() && form[at] == '<')
                {
                    end = form.find('>', at);
                    if (end == std::string::npos)
                        BadForm(form, "has a '<' without '>'");
                    item.alternatives = Alternatives(form, form.substr(at + 1, end - at - 1));
                    ++end;
                }
                else
                {
                    // A bare word runs to the next character that means something in a form, or to
                    // the end of the form when find_first_of gives npos.
                    end = std::min(form.find_first_of(":[]<>|", at), form.size());
                    if (end == at)
                        BadForm(form, "has an empty field");
                    item.alternatives = {{Alternative::Word, form.substr(at, end - at), nullptr}};
                }
                at = end;
                // The increment steps over the ']' and happens for optional items alone; the
                // length is tested first so that a form cut short is not read past its end.
                if (item.optional && (at >= form.size() || form[at++] != ']'))
                    BadForm(form, "has a '[' without ']' after its field");
                if (!items.empty() && items.back().Rest())
                    BadForm(form, "has a field after <text>");
                items.push_back(item);
            }
            return items;
        }

        // "a", "a or b", "a, b or c".
        std::string Either(const std::vector<std::string>& words)
        {
            std::string text;
            for (std::size_t i = 0; i < words.size(); ++i)
                text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
            return text;
        }

        // Why the field is none of the item's alternatives, or "".
        std::string Refusal(const Item& item, const std::string& field)
        {
            // The first alternative that accepts the field ends the search. An empty result means
            // accepted, so a reason must not be empty.
            std::vector<std::string> words;
            std::string why;
            for (const Alternative& alternative : item.alternatives)
            {
                if (alternative.type == Alternative::Word)
                {
                    if (field == alternative.text)
                        return "";
                    words.push_back(alternative.text);
                    continue;
                }
                if (alternative.type == Alternative::Named)
                {
                    if (!field.empty())
                        return "";
                    why = "the field <" + alternative.text + "> is empty";
                    continue;
                }
                try
                {
                    alternative.kind->check(field);
                    return "";
                }
                catch (const std::invalid_argument& e)
                {
                    why = why.empty() ? e.what() : why;
                }
            }
            // No reason means that words were the sole alternatives. For "<on|off>" and "x" the
            // message is "'x' is not on or off"; for "<n|all>" it is the number's reason followed
            // by ", nor all".
            if (why.empty())
                return "'" + field + "' is not " + Either(words);
            return words.empty() ? why : why + ", nor " + Either(words);
        }

        // Whether an optional field after the item's takes the word (it is passed over for it).
        bool LaterWord(const std::vector<Item>& items, std::size_t after, const std::string& field)
        {
            // For "[:<n>][:all]" and the field "all" this is true at the first item, so the second
            // can take the word; "x" stays with the first and is refused as a number. Required
            // items are not searched.
            for (std::size_t i = after + 1; i < items.size(); ++i)
            {
                if (items[i].optional && items[i].HasWord(field))
                    return true;
            }
            return false;
        }

        std::string Join(const std::vector<std::string>& fields, std::size_t first)
        {
            std::string text = fields.at(first);
            for (std::size_t i = first + 1; i < fields.size(); ++i)
                text += ":" + fields[i];
            return text;
        }
    }

    void CheckFields(const std::string& form, const std::vector<std::string>& fields)
    {
        const std::vector<Item> items = Parse(form);
        // The first entry is the command's name, so the vector must not be empty: at() would throw
        // std::out_of_range. Matching starts at index 1.
        const std::string usage = " (usage: " + fields.at(0) + form + ")";
        std::size_t at = 1;
        for (std::size_t i = 0; i < items.size(); ++i)
        {
            const Item& item = items[i];
            if (at >= fields.size())
            {
                if (item.optional)
                    continue;
                throw std::invalid_argument("a field is missing" + usage);
            }
            // The result matters for optional items alone. With "[:fast]:<n>" and the field "7",
            // the first item holds words and none is "7", so it is passed over, at stays, and <n>
            // takes the field.
            const bool passedOver = item.WordsOnly() ? !item.HasWord(fields[at]) : LaterWord(items, i, fields[at]);
            if (item.optional && passedOver)
                continue;
            const std::string why = Refusal(item, item.Rest() ? Join(fields, at) : fields[at]);
            if (!why.empty())
                throw std::invalid_argument(why);
            at = item.Rest() ? fields.size() : at + 1;
        }
        // An optional word that did not match ends up here: "[:fast]" with "slow" gives a surplus
        // field, not a wrong one.
        if (at < fields.size())
            throw std::invalid_argument("surplus field '" + fields[at] + "'" + usage);
    }

    std::vector<HelpRow> FieldKinds()
    {
        std::vector<HelpRow> rows;
        for (const Kind& kind : c_kinds)
        {
            std::string usage;
            for (const std::string& name : SplitAt(kind.names, ','))
                usage += (usage.empty() ? "<" : " <") + name + ">";
            rows.push_back({usage, kind.help});
        }
        rows.push_back({"<a|b>", "one of the alternatives: a kind above, or a word typed as it is"});
        rows.push_back({"<other name>", "one field, not empty"});
        return rows;
    }

    // Parses for the error alone and returns it as text, "" for a good form, so the caller needs
    // no handler.
    std::string FormFault(const std::string& form)
    {
        try
        {
            Parse(form);
            return "";
        }
        catch (const std::logic_error& e)
        {
            return e.what();
        }
    }

    // Optional items get a value too, taken from their first alternative: ":<n>[:<text>]" gives
    // "7" and "some text". The command's name is not among them, so it has to go in front before
    // CheckFields can take them.
    std::vector<std::string> SampleFields(const std::string& form)
    {
        std::vector<std::string> fields;
        for (const Item& item : Parse(form))
        {
            const Alternative& first = item.alternatives.at(0);
            if (first.type == Alternative::OfKind)
                fields.push_back(first.kind->sample);
            else
                fields.push_back(first.type == Alternative::Word ? first.text : "name");
        }
        return fields;
    }
}
