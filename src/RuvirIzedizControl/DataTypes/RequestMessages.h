#pragma once
// The requests of the media-bridge control protocol: what the controlling peer asks of the media
// client. Plain data; the members, in declaration order, are the wire order (RequestList.h gives
// the command ids). A fresh message has every field cleared. DevVolume is also a response.

#include <string>

#include "BvMeta/MetaInfo.h"
#include "MbProtocol/MetaObject.h"
#include "RuvirIzedizControl/DataTypes/AudioDevice.h"
#include "Utils/ByteArray.h"

namespace RuvirIzedizControl
{
    class StreamStartData : public MbProtocol::MetaObject
    {
    public:
        StreamStartData() { Clear(); }
        std::string m_name;
        std::string m_localSdp;   // SDP text
        std::string m_remoteSdp;  // SDP text
        BV_META_FIELDS(m_name, m_localSdp, m_remoteSdp)
    };

    class StreamStopData : public MbProtocol::MetaObject
    {
    public:
        StreamStopData() { Clear(); }
        std::string m_name;
        BV_META_FIELDS(m_name)
    };

    class GlobalState : public MbProtocol::MetaObject
    {
    public:
        GlobalState() { Clear(); }
        bool m_muted;
        bool m_micTrackiinkEnabled;
        BV_META_FIELDS(m_muted, m_micTrackiinkEnabled)
    };

    class DtmfData : public MbProtocol::MetaObject
    {
    public:
        DtmfData() { Clear(); }
        std::string m_streamName;
        std::string m_digits;
        BV_META_FIELDS(m_streamName, m_digits)
    };

    class DtmfPlayer : public MbProtocol::MetaObject
    {
    public:
        DtmfPlayer() { Clear(); }
        std::string m_name;
        std::string m_dtmf;
        bool m_withOffset;
        BV_META_FIELDS(m_name, m_dtmf, m_withOffset)
    };

    class DtmfDetector : public MbProtocol::MetaObject
    {
    public:
        DtmfDetector() { Clear(); }
        std::string m_name;
        bool m_start;  // true starts, false stops the detection
        BV_META_FIELDS(m_name, m_start)
    };

    class SetAudioDeviceRequest : public MbProtocol::MetaObject
    {
    public:
        SetAudioDeviceRequest() { Clear(); }
        AudioDevice m_microphone;
        AudioDevice m_speaker;
        BV_META_FIELDS(m_microphone, m_speaker)
    };

    class SetSpkDigitalLevel : public MbProtocol::MetaObject
    {
    public:
        SetSpkDigitalLevel() { Clear(); }
        int m_level;
        BV_META_FIELDS(m_level)
    };

    class SetMicDigitalLevel : public MbProtocol::MetaObject
    {
    public:
        SetMicDigitalLevel() { Clear(); }
        int m_level;
        BV_META_FIELDS(m_level)
    };

    // A request, and the response that reports a changed device level.
    class DevVolume : public MbProtocol::MetaObject
    {
    public:
        DevVolume() { Clear(); }
        int m_deviceType;
        std::wstring m_deviceName;
        float m_deviceVolume;
        BV_META_FIELDS(m_deviceType, m_deviceName, m_deviceVolume)
    };

    // Switches the MicLevelTracking reports on or off.
    class MicLevelTrackingEnable : public MbProtocol::MetaObject
    {
    public:
        MicLevelTrackingEnable() { Clear(); }
        bool m_enable;
        BV_META_FIELDS(m_enable)
    };

    // Switches the automatic gain control on or off.
    class AgcCtrl : public MbProtocol::MetaObject
    {
    public:
        AgcCtrl() { Clear(); }
        bool m_enable;
        BV_META_FIELDS(m_enable)
    };

    // The request itself is the command; the field is a placeholder.
    class TestAudioDev : public MbProtocol::MetaObject
    {
    public:
        TestAudioDev() { Clear(); }
        bool _;
        BV_META_FIELDS(_)
    };

    // MP3 data for the speaker.
    class SpkMp3Binary : public MbProtocol::MetaObject
    {
    public:
        SpkMp3Binary() { Clear(); }
        Utils::ByteArray m_data;
        BV_META_FIELDS(m_data)
    };
}
