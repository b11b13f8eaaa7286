/*
 * Resolves the names of needed files against an ordered list of roots held by one process-wide
 * object, and leaves a log record for each look-up. Initialize builds the object under a mutex,
 * and Instance hands out a reference that outlives the lock, which works because nothing here
 * resets or replaces the pointer. Records go through the private Log, which buffers them until
 * SetLog supplies a node and then writes straight to it.
 */
#include "AppUtils/ResourcesRouter.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "ESS/ErrorsSubsystem.h"

namespace AppUtils
{
    namespace
    {
        QMutex g_resourceRouterMutex;
        std::unique_ptr<ResourcesRouter> g_resourceRouterPtr;
        // Never destroyed, like every tag a thread may log with while the process exits.
        const BvLogV2::Tag& g_accessTag = *new BvLogV2::Tag("Access", BvLogV2::KnownLogLevel::User);

        // Compares position by position, because the order decides which root wins: {A, B} and {B,
        // A} count as different lists.
        bool SameRoots(const std::vector<Utils::Path>& a, const std::vector<Utils::Path>& b)
        {
            if (a.size() != b.size())
                return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i].Text() != b[i].Text())
                    return false;
            return true;
        }

        // With filter 3 a file path gives 3 & 2 = 2 and is admitted; with filter 1 it gives 0 and
        // is refused. A filter of 0 refuses every path.
        bool Admitted(const Utils::Path& path, unsigned filter)
        {
            const unsigned kind = path.IsResource() ? ResourcesRouter::Resources : ResourcesRouter::Files;
            return (filter & kind) != 0;
        }

        // A Qt resource path counts as absolute.
        bool IsRelative(const Utils::Path& path)
        {
            return !path.IsResource() && QFileInfo(path.Text()).isRelative();
        }
    }

    void ResourcesRouter::Initialize(const std::vector<Utils::Path>& roots)
    {
        QMutexLocker lock(&g_resourceRouterMutex);
        if (!g_resourceRouterPtr)
        {
            g_resourceRouterPtr = std::make_unique<ResourcesRouter>(roots);
            return;
        }
        // The router made first keeps its own roots whatever the second list holds.
        if (!SameRoots(g_resourceRouterPtr->m_roots, roots))
            ESS_ASSERT(0 && "Second initialization of ResourcesRouter with different path set");
    }

    ResourcesRouter& ResourcesRouter::Instance()
    {
        ResourcesRouter* router = nullptr;
        {
            QMutexLocker lock(&g_resourceRouterMutex);
            router = g_resourceRouterPtr.get();
        }
        // Tested after the lock's scope has closed, so the non-recursive mutex is free again for
        // whatever the halt runs.
        if (router == nullptr)
            ESS_HALT("g_resourceRouterPtr");
        return *router;
    }

    ResourcesRouter::ResourcesRouter(const std::vector<Utils::Path>& roots) : m_roots(roots)
    {
        std::wstring text = L"ResourcesRouter paths: \n";
        for (const Utils::Path& root : m_roots)
            text += L"   " + root.Text().toStdWString() + L"\n";
        // No node can be set yet, so this record goes to the buffer and is the first one SetLog
        // writes.
        Log(text, g_accessTag);
    }

    // Defaulted here and not in the header, where BvLogV2::Log is only declared: unique_ptr needs
    // the complete type to delete it.
    ResourcesRouter::~ResourcesRouter() = default;

    Utils::Path ResourcesRouter::GetPath(const boost::filesystem::path& path, unsigned filter) const
    {
        const Utils::Path asked(path);
        Utils::Path result;
        if (!IsRelative(asked))
        {
            if (Admitted(asked, filter))
                result = asked;
        }
        else
        {
            for (const Utils::Path& root : m_roots)
            {
                const Utils::Path candidate(root.GetPath() / path);
                // The kind is tested first, so a root of an unwanted kind costs no existence
                // check. With Files as filter, a ":/..." root is passed over even if it holds the
                // name.
                if (Admitted(candidate, filter) && candidate.Exists())
                {
                    result = candidate;
                    break;
                }
            }
        }

        // An admitted absolute name was not checked above, so a missing one is recorded as NOT
        // FOUND and yet returned to the caller.
        const bool found = result.Exists();
        const QString askedText = QFile::decodeName(QByteArray::fromStdString(path.string()));
        std::wstring text = L"GetPath \"" + askedText.toStdWString() + L"\"";
        text += found ? L" -> \"" + result.Text().toStdWString() + L"\"" : std::wstring(L" NOT FOUND");
        text += L", search filter " + std::to_wstring(filter);
        Log(text, found ? g_accessTag : *BvLogV2::g_warning);
        return result;
    }

    void ResourcesRouter::SetLog(std::unique_ptr<BvLogV2::Log> log)
    {
        // A null argument also drops a node set earlier, and later records are buffered again.
        m_log = std::move(log);
        if (!m_log)
            return;
        for (const LogRecord& record : m_records)
            m_log->Output(*record.m_tag) << record.m_text;
        // Without this a further SetLog would write the same records a second time.
        m_records.clear();
    }

    // Called from the const GetPath, hence the mutable buffer. A buffered record keeps only the
    // tag's address, so the tag must live until SetLog has written the record.
    void ResourcesRouter::Log(const std::wstring& text, const BvLogV2::Tag& tag) const
    {
        if (m_log)
            m_log->Output(tag) << text;
        else
            m_records.push_back({text, &tag});
    }
}
