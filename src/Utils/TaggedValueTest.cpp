// The entry mode "TaggedValueTest": a tagged value is made, copied and assigned as the value it
// wraps would be. It checks and prints nothing: it passes when it builds and runs.

#include <string>

#include "Utils/AppEntry.h"
#include "Utils/ArgStringList.h"
#include "Utils/TaggedValue.h"

namespace Utils
{
    namespace
    {
        struct IdTag
        {
        };
        using Id = TaggedValue<std::string, IdTag>;

        int Run(const ArgStringList&)
        {
            const Id id("id");
            Id first(id);
            Id second = id;
            second = "blah";
            (void)first;
            return 0;
        }

        const AppEntryItem g_entry("TaggedValueTest", &Run, true);
    }
}
