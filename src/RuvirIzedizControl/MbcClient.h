#pragma once
// The media-bridge client: the answering end of the media-bridge control protocol. It receives
// the requests of the catalogue from the controlling peer and hands each, decoded, to its user
// (IMbcClientEvents); its user answers with the responses of IMbcClient.
//
// The client sits on a transport made by the factory it is given (MbcClientTransp.h) and runs one
// protocol endpoint for each period in which the transport is Connected: a new connection starts
// from a fresh stream, bytes of an earlier one are dropped. Every state notice of the transport
// reaches the user as OnClientStateChanged(). Sending or receiving while no endpoint exists is
// logged and ignored. A response too large for the peer to take is not sent (nothing of it): it is
// logged ("'<operation>' is refused: <why>") and the peer, which waits for it, gets an Error with
// that same text in its place. Bad input from the peer never escapes: a refused packet is logged
// and dropped; a broken stream (header check sum) is logged, nothing more is read from it and the
// transport is asked to disconnect.
//
// Threads: created on a message thread and used, called back and destroyed only there. The user
// outlives the client; its handlers may send, stop the transport or destroy the client.

#include <memory>

#include "RuvirIzedizControl/MbcClientTransp.h"
#include "Utils/IBasicInterface.h"

namespace RuvirIzedizControl
{
    class StreamStartData;
    class StreamStopData;
    class GlobalState;
    class DtmfData;
    class DtmfPlayer;
    class DtmfDetector;
    class SetAudioDeviceRequest;
    class SetSpkDigitalLevel;
    class SetMicDigitalLevel;
    class DevVolume;
    class MicLevelTrackingEnable;
    class AgcCtrl;
    class TestAudioDev;
    class SpkMp3Binary;
    class Error;
    class ClientInfo;
    class ClientEvent;
    class AudioDeviceListUpdate;

    class IMbcClient : public Utils::IBasicInterface
    {
    public:
        // The transport's state; FatalError "Transport is null" without a transport.
        virtual MbcTranspState GetState() const = 0;
        virtual void StopTransport() = 0;  // an orderly end, no restart
        virtual void SendError(const Error& message) = 0;
        virtual void SendClientInfo(const ClientInfo& message) = 0;
        virtual void SendEvent(const ClientEvent& message) = 0;
        virtual void SendAudioDeviceListUpdate(const AudioDeviceListUpdate& message) = 0;
        virtual void SendPlatformDevLevelChaned(const DevVolume& message) = 0;
        virtual void SendMicTracking(int level) = 0;  // a MicLevelTracking
    };

    class IMbcClientEvents
    {
    public:
        virtual ~IMbcClientEvents() = default;

        virtual void OnClientStateChanged() = 0;  // ask GetState()
        virtual void OnStreamStartData(const StreamStartData& message) = 0;
        virtual void OnStreamStopData(const StreamStopData& message) = 0;
        virtual void OnGlobalState(const GlobalState& message) = 0;
        virtual void OnDtmfData(const DtmfData& message) = 0;
        virtual void OnDtmfPlayer(const DtmfPlayer& message) = 0;
        virtual void OnDtmfDetector(const DtmfDetector& message) = 0;
        virtual void OnSetAudioDeviceRequest(const SetAudioDeviceRequest& message) = 0;
        virtual void OnSetSpkDigitalLevel(const SetSpkDigitalLevel& message) = 0;
        virtual void OnSetMicDigitalLevel(const SetMicDigitalLevel& message) = 0;
        virtual void OnDevVolume(const DevVolume& message) = 0;
        virtual void OnMicLevelTrackingEnable(const MicLevelTrackingEnable& message) = 0;
        virtual void OnAgcCtrl(const AgcCtrl& message) = 0;
        virtual void OnTestAudioDev(const TestAudioDev& message) = 0;
        virtual void OnSpkMp3Binary(const SpkMp3Binary& message) = 0;
    };

    // A client on the calling thread's message thread, with the child log "Client" of 'log'. The
    // factory (which must be set) is called at once with a copy of *arg (NoneArg when null); no
    // transport makes the warning "Transport is null" and, after this call has returned, one
    // OnClientStateChanged().
    std::unique_ptr<IMbcClient> CreateClient(BvLogV2::Log& log, IMbcClientEvents& events,
                                             const ClientMbcTranspArg* arg, const ClientTranspFactory& createTransport);
}
