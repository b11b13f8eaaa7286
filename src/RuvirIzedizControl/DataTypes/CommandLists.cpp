/*
 * Fills the request and response lists; the order of the Add calls numbers the commands, so moving
 * or inserting a class renumbers those behind it and both peers must agree on the order.
 */
#include "RuvirIzedizControl/DataTypes/CommandLists.h"

#include "RuvirIzedizControl/DataTypes/RequestMessages.h"
#include "RuvirIzedizControl/DataTypes/ResponseMessages.h"

namespace RuvirIzedizControl
{
    RequestList::RequestList() : CommandList(true)
    {
        Add<StreamStartData>();
        Add<StreamStopData>();
        Add<GlobalState>();
        Add<DtmfData>();
        Add<DtmfPlayer>();
        Add<DtmfDetector>();
        Add<SetAudioDeviceRequest>();
        Add<SetSpkDigitalLevel>();
        Add<SetMicDigitalLevel>();
        Add<DevVolume>();
        Add<MicLevelTrackingEnable>();
        Add<AgcCtrl>();
        Add<TestAudioDev>();
        Add<SpkMp3Binary>();
    }

    RespList::RespList() : CommandList(false)
    {
        Add<Error>();
        Add<ClientInfo>();
        Add<ClientEvent>();
        Add<AudioDeviceListUpdate>();
        // The same class has two ids: 9 as a request, 4 here.
        Add<DevVolume>();
        Add<MicLevelTracking>();
    }
}
