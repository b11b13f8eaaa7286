/*
 * Counts the received bytes that the user's thread has not taken yet, and parks a resume function
 * while reading is paused.
 */
#include "BvNet/TcpFlowControl.h"

#include "ESS/ErrorsSubsystem.h"

namespace BvNet
{
    bool TcpFlowControl::Received(std::size_t bytes, std::size_t& room)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting += bytes;
        // Exactly c_receiveWindow bytes waiting gives room 0 but still returns true, so one more
        // read follows.
        room = m_waiting < c_receiveWindow ? c_receiveWindow - m_waiting : 0;
        return m_waiting <= c_receiveWindow;
    }

    bool TcpFlowControl::Pause(const boost::function<void ()>& resume)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Checked again because Taken may have run since Received returned false; a resume stored
        // now might never be called.
        if (m_waiting <= c_receiveWindow)
            return false;
        m_resume = resume;
        return true;
    }

    void TcpFlowControl::Taken(std::size_t bytes)
    {
        boost::function<void ()> resume;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ESS_ASSERT(bytes <= m_waiting);
            m_waiting -= bytes;
            if (m_waiting > c_receiveWindow || !m_resume)
                return;
            resume.swap(m_resume);
        }
        resume();
    }

    void TcpFlowControl::DropResume()
    {
        // Declared outside the locked block, so what the function holds is destroyed after the
        // mutex is released.
        boost::function<void ()> resume;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            resume.swap(m_resume);
        }
    }

    std::size_t TcpFlowControl::Waiting() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
}
