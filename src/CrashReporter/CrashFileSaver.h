#pragma once
// The crash report file: UTF-8 with a byte-order mark, a sequence of sections, each a header line
// "[cr-section-<name>]", the value unchanged (several lines allowed) and one empty line. Sections
// in order: date-time, build-info, version, jenkins (when set), os-version, thread, text-brief and
// text (unless left out), extra-info (when set), user, and "attach-<name>" (the attached file's
// path) for each attachment in order.
//
// Written on the failing thread during a fatal exit: the writer encodes by itself into a fixed
// buffer over a plain descriptor (no Qt codec, no lock, few allocations). Narrow values pass
// their ASCII characters; any other byte becomes U+FFFD. Texts that hold one of the facts' secrets
// (configured passwords, tokens, secrets) get "<hidden>" in its place: a secret of eight
// characters or more wherever it stands, a shorter one where it stands whole (not next to another
// ASCII letter, digit or "_" outside a long one's occurrence). Every character of such an
// occurrence is hidden: occurrences that overlap become one "<hidden>", ones that only meet stay
// one each. Values of fewer than four characters, numbers of fewer than eight digits (unless an
// option's secret) and booleans are never masked, so that a report stays readable.

#include <cstddef>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "CrashReporter/CrHookParams.h"

namespace Platform { struct ExitInformation; }

namespace CrashReporter
{
    // The values of a report that do not change while the process runs; collected once, when
    // the hook is installed, so a fatal exit does not have to ask for them.
    struct ReportFacts
    {
        std::string m_buildInfo;   // AppBuildInfo::GetFullBuildInfo(true)
        std::string m_version;     // the development version
        std::string m_jenkins;     // the CI job's address, may be empty
        std::wstring m_osVersion;  // the operating system's description
        std::wstring m_user;       // "<user>@<computer>"
        std::vector<std::wstring> m_secrets;  // texts never written (from the configuration, if made)
        std::vector<std::wstring> m_optionSecrets;  // of them, the options' values: masked also as numbers

        static ReportFacts Collect();
    };

    class CrashFileSaver
    {
    public:
        class Writer
        {
        public:
            // Takes the descriptor over and writes the byte-order mark.
            explicit Writer(int fd);
            // Flushes and closes.
            ~Writer();
            Writer(const Writer&) = delete;
            Writer& operator=(const Writer&) = delete;

            void Add(const char* section, const std::wstring& value);
            void Add(const char* section, const std::string& value);
            // Writes what is buffered; false once any write failed (also before).
            bool Flush();

        private:
            void Header(const char* section);
            void PutByte(char c);
            void PutAscii(const char* text);
            void PutCodePoint(unsigned long c);

            int m_fd;
            bool m_ok = true;
            std::size_t m_used = 0;
            char m_buffer[4096];
        };

        // One report into 'writer'; with noTexts the sections text-brief and text are left out.
        static void Save(Writer& writer, const std::vector<AttachedFile>& attachments, const std::wstring& extraInfo,
                         const Platform::ExitInformation& info, bool noTexts, const ReportFacts& facts);
        static void AddAttaches(Writer& writer, const std::vector<AttachedFile>& attachments);

        // Whether a configured secret is masked at all: four characters or more, not a boolean
        // word, and not a number of fewer than eight digits unless it is an option's value.
        static bool IsMaskedSecret(const std::wstring& secret, bool optionValue = false);
        // 'text' with the occurrences of the masked secrets replaced by "<hidden>" (see above);
        // 'optionSecrets' are masked as option values; a secret in both lists is looked for once.
        // Time: linear in the text's length and the secrets' total length.
        static std::wstring WithoutSecrets(const std::wstring& text, const std::vector<std::wstring>& secrets,
                                           const std::vector<std::wstring>& optionSecrets = {});
    };
}
