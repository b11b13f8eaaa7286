#pragma once
// The media module's file name in the plug-in's folder.

namespace VdiCommon::PluginBridge::Definitions
{
    inline const wchar_t* const c_mediaExeNameMac = L"RuvirIzediz";
    inline const wchar_t* const c_mediaExeNameWin = L"../RuvirIzediz.exe";
}
