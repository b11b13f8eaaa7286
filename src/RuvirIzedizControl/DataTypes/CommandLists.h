#pragma once
// The command lists of the media-bridge control protocol: the position of a class is its command
// id. RequestList: 0 StreamStartData, 1 StreamStopData, 2 GlobalState, 3 DtmfData, 4 DtmfPlayer,
// 5 DtmfDetector, 6 SetAudioDeviceRequest, 7 SetSpkDigitalLevel, 8 SetMicDigitalLevel,
// 9 DevVolume, 10 MicLevelTrackingEnable, 11 AgcCtrl, 12 TestAudioDev, 13 SpkMp3Binary.
// RespList: 0 Error, 1 ClientInfo, 2 ClientEvent, 3 AudioDeviceListUpdate, 4 DevVolume,
// 5 MicLevelTracking. Each construction builds a fresh list; the endpoint owns one of each.

#include "MbProtocol/CommandList.h"

namespace RuvirIzedizControl
{
    class RequestList : public MbProtocol::CommandList
    {
    public:
        RequestList();
    };

    class RespList : public MbProtocol::CommandList
    {
    public:
        RespList();
    };
}
