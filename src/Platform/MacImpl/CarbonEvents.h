#pragma once
// A stand-in for the Carbon event manager as the global hot keys use it: event handlers on the
// application target, hot-key registrations and the direct-object parameter of a hot-key event.
// Same names and rules: a handler or hot key stays until RemoveEventHandler/UnregisterEventHotKey;
// one key combination can be registered once. Presses are made by tests (MacStandIn::PressHotKey)
// and reach the handlers on the pressing thread, standing for the main thread's event loop.
// RemoveEventHandler called while that handler runs on another thread waits for it to return;
// from inside the handler it does not wait.

#include <cstdint>
#include <vector>

#include "Platform/MacImpl/CoreFoundation.h"

using UInt32 = std::uint32_t;
using OSType = std::uint32_t;
using ItemCount = unsigned long;
using ByteCount = unsigned long;
using OptionBits = UInt32;
using EventParamName = OSType;
using EventParamType = OSType;

struct EventHotKeyID
{
    OSType signature;
    UInt32 id;
};

struct EventTypeSpec
{
    UInt32 eventClass;
    UInt32 eventKind;
};

using EventTargetRef = struct OpaqueEventTargetRef*;
using EventHandlerRef = struct OpaqueEventHandlerRef*;
using EventHotKeyRef = struct OpaqueEventHotKeyRef*;
using EventRef = struct OpaqueEventRef*;
using EventHandlerCallRef = struct OpaqueEventHandlerCallRef*;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef handlerCallRef, EventRef event, void* userData);
using EventHandlerUPP = EventHandlerProcPtr;

enum : UInt32
{
    kEventClassKeyboard = 0x6B657962,  // 'keyb'
    kEventHotKeyPressed = 5,
};
enum : OSType
{
    kEventParamDirectObject = 0x2D2D2D2D,  // '----'
    typeEventHotKeyID = 0x686B6964,        // 'hkid'
};
enum : UInt32
{
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    optionKey = 0x0800,
    controlKey = 0x1000,
};
enum : OSStatus
{
    eventParameterNotFoundErr = -9870,
    eventNotHandledErr = -9874,
    eventHotKeyExistsErr = -9878,
    eventHotKeyInvalidErr = -9879,
};

inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr proc) { return proc; }

EventTargetRef GetApplicationEventTarget();
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, ItemCount numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
OSStatus RemoveEventHandler(EventHandlerRef handler);
OSStatus RegisterEventHotKey(UInt32 hotKeyCode, UInt32 hotKeyModifiers, EventHotKeyID hotKeyID,
                             EventTargetRef target, OptionBits options, EventHotKeyRef* outRef);
OSStatus UnregisterEventHotKey(EventHotKeyRef hotKey);
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* outActualType, ByteCount bufferSize, ByteCount* outActualSize,
                           void* outData);

namespace MacStandIn
{
    struct RegisteredHotKey
    {
        UInt32 keyCode;
        UInt32 modifiers;
        EventHotKeyID id;
    };
    std::vector<RegisteredHotKey> RegisteredHotKeys();
    int InstalledHotKeyHandlers();  // handlers of hot-key presses on the application target

    // The user pressed the combination: false when no hot key has it.
    bool PressHotKey(UInt32 keyCode, UInt32 modifiers);
    // A press event carrying this identifier, registered or not; the last handler's status, or
    // eventNotHandledErr when no handler is installed.
    OSStatus DeliverHotKeyEvent(EventHotKeyID id);

    void SetInstallHandlerResult(OSStatus status);  // 0: installing works
    void SetRegisterHotKeyResult(OSStatus status);  // 0: registering works
}
