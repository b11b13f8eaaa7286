#include "SessTranspLayer/MemoryChannel.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/CurrentMsgThread.h"

namespace SessTranspLayer
{
    MemoryChannel::End::End(iCore::MsgThread& thread, bool connected) : iCore::MsgObject(thread), m_connected(connected)
    {
    }

    void MemoryChannel::End::Send(const Utils::ByteArray& piece)
    {
        Utils::ByteArray out(piece);
        if (!m_connected || (m_hook && !m_hook(out)))
        {
            ++m_dropped;
            return;
        }
        ++m_sent;
        m_sentBytes += out.Size();
        m_peer->PutMsg(m_peer, &End::Deliver, out);
    }

    void MemoryChannel::End::Inject(const Utils::ByteArray& chunk)
    {
        ESS_ASSERT(chunk.Size() > 0);
        PutMsg(this, &End::Deliver, chunk);
    }

    void MemoryChannel::End::LinkDown(const std::wstring& text)
    {
        m_connected = false;
        PutMsg(this, &End::NotifyError, text);
    }

    void MemoryChannel::End::LinkUp()
    {
        m_connected = true;
        PutMsg(this, &End::NotifyConnected, 0);
    }

    void MemoryChannel::End::Deliver(Utils::ByteArray chunk)
    {
        if (!m_connected || m_user == nullptr || chunk.Size() == 0)
        {
            ++m_dropped;
            return;
        }
        m_user->OnDataReceived(chunk);
    }

    void MemoryChannel::End::NotifyError(std::wstring text)
    {
        if (m_user != nullptr)
            m_user->OnError(text);
    }

    void MemoryChannel::End::NotifyConnected(int)
    {
        if (m_user != nullptr)
            m_user->OnConnected();
    }

    MemoryChannel::MemoryChannel(bool connected)
        : m_a(std::make_unique<End>(iCore::CurrentMsgThread(), connected)),
          m_b(std::make_unique<End>(iCore::CurrentMsgThread(), connected))
    {
        m_a->m_peer = m_b.get();
        m_b->m_peer = m_a.get();
    }

    MemoryChannel::~MemoryChannel() = default;

    void MemoryChannel::SetConnected(bool connected, const std::wstring& text)
    {
        for (End* end : {m_a.get(), m_b.get()})
        {
            if (connected)
                end->LinkUp();
            else
                end->LinkDown(text);
        }
    }
}
