#pragma once
// The responses of the media-bridge control protocol: what the media client reports to the
// controlling peer. Plain data in wire order (RespList.h gives the command ids); a fresh message
// has every field cleared. DevVolume (RequestMessages.h) is a response too. MicLevelTracking is
// sent often and never traced.

#include <string>
#include <vector>

#include "BvMeta/MetaInfo.h"
#include "BvMeta/SmartEnum.h"
#include "MbProtocol/MetaObject.h"
#include "RuvirIzedizControl/DataTypes/AudioDevice.h"
#include "RuvirIzedizControl/DataTypes/RequestMessages.h"

namespace RuvirIzedizControl
{
    // Travels as its integer value.
    BV_SMART_ENUM_SEQ(ClientEventType, DtmfPlayCompleted, DtmfOffsPlayCompleted, DtmfDetected);

    class Error : public MbProtocol::MetaObject
    {
    public:
        Error() { Clear(); }
        std::wstring m_err;
        BV_META_FIELDS(m_err)
    };

    class ClientInfo : public MbProtocol::MetaObject
    {
    public:
        ClientInfo() { Clear(); }
        std::wstring m_jsonInfo;  // JSON text
        bool m_ringtonExists;
        BV_META_FIELDS(m_jsonInfo, m_ringtonExists)
    };

    class ClientEvent : public MbProtocol::MetaObject
    {
    public:
        ClientEvent() { Clear(); }
        std::string m_sender;
        ClientEventType m_type;
        std::vector<std::string> m_data;
        BV_META_FIELDS(m_sender, m_type, m_data)
    };

    class AudioDeviceListUpdate : public MbProtocol::MetaObject
    {
    public:
        AudioDeviceListUpdate() { Clear(); }
        AudioDeviceList m_speakers;
        AudioDeviceList m_microphones;
        BV_META_FIELDS(m_speakers, m_microphones)
    };

    class MicLevelTracking : public MbProtocol::MetaObject, public MbProtocol::TraitNonTraceable
    {
    public:
        MicLevelTracking() { Clear(); }
        int m_level;
        BV_META_FIELDS(m_level)
    };
}
