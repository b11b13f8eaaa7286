#pragma once
// The audio devices of the media-bridge messages: one device (its engine name and the name shown
// to the user), and a list of devices with the input flag and the default device. Nested in
// SetAudioDeviceRequest and AudioDeviceListUpdate; never sent alone.

#include <string>
#include <vector>

#include "BvMeta/MetaInfo.h"
#include "MbProtocol/MetaObject.h"

namespace RuvirIzedizControl
{
    class AudioDevice : public MbProtocol::MetaObject
    {
    public:
        AudioDevice() { Clear(); }
        std::wstring m_pjName;
        std::wstring m_uiName;
        BV_META_FIELDS(m_pjName, m_uiName)
    };

    class AudioDeviceList : public MbProtocol::MetaObject
    {
    public:
        AudioDeviceList() { Clear(); }
        std::vector<AudioDevice> m_devices;
        bool m_input;
        int m_default;
        BV_META_FIELDS(m_devices, m_input, m_default)
    };
}
