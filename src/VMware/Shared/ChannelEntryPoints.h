#pragma once
/* The host's virtual-channel client interface, as the plug-in and the host emulator both see it:
   the two entry-point tables, the channel definition, the signatures of the host's functions and
   of the plug-in's callbacks, the event codes, the chunk flags and the success code.

   Plain C, so that a host written in C can use it too. Layout: little-endian, 64-bit pointers.
   Each table is 40 bytes: its declared size, a protocol version word, then the init, open, close
   and write functions. A host may declare a longer table and place the marker word right after
   the four functions (offset 40). Every count, length, handle and code is 32-bit unsigned; the
   entries answer with a 32-bit BOOL (1 up, 0 not). */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum
{
    CHANNEL_ENTRY_POINTS_SIZE = 40, /* the table size this module knows */
    CHANNEL_NAME_SIZE = 8           /* channel names: zero-filled, no terminator when 8 long */
};

/* The word a longer table carries after its four functions. */
#define CHANNEL_ENTRY_POINTS_MARKER 0x46524450u

/* Events of the init callback. */
enum
{
    CHANNEL_EVENT_INITIALIZED = 0,
    CHANNEL_EVENT_CONNECTED = 1, /* data: the server name, its length not counting a zero */
    CHANNEL_EVENT_DISCONNECTED = 3,
    CHANNEL_EVENT_TERMINATED = 4
};

/* Events of the channel callback. */
enum
{
    CHANNEL_EVENT_DATA_RECEIVED = 10,  /* one chunk of a packet written by the far end */
    CHANNEL_EVENT_WRITE_COMPLETE = 11, /* data: the user data of the write */
    CHANNEL_EVENT_WRITE_CANCELLED = 12 /* data: the user data of the write */
};

/* Flags of a data chunk. */
enum
{
    CHANNEL_FLAG_MIDDLE = 0,
    CHANNEL_FLAG_FIRST = 1,
    CHANNEL_FLAG_LAST = 2,
    CHANNEL_FLAG_ONLY = 3
};

enum
{
    CHANNEL_RC_OK = 0
};

/* The channel definition handed to init: 12 bytes. */
typedef struct CHANNEL_DEF
{
    char name[CHANNEL_NAME_SIZE];
    uint32_t options;
} CHANNEL_DEF;

/* The plug-in's callbacks. */
typedef void (*ChannelInitEventFn)(void* pInitHandle, uint32_t event, void* pData, uint32_t dataLength);
typedef void (*ChannelInitEventExFn)(void* pUserParam, void* pInitHandle, uint32_t event, void* pData,
                                     uint32_t dataLength);
typedef void (*ChannelOpenEventFn)(uint32_t openHandle, uint32_t event, void* pData, uint32_t dataLength,
                                   uint32_t totalLength, uint32_t dataFlags);
typedef void (*ChannelOpenEventExFn)(void* pUserParam, uint32_t openHandle, uint32_t event, void* pData,
                                     uint32_t dataLength, uint32_t totalLength, uint32_t dataFlags);

/* The host's functions, plain flavour. */
typedef uint32_t (*VirtualChannelInitFn)(void** ppInitHandle, CHANNEL_DEF* pChannel, int32_t channelCount,
                                         uint32_t versionRequested, ChannelInitEventFn initEventProc);
typedef uint32_t (*VirtualChannelOpenFn)(void* pInitHandle, uint32_t* pOpenHandle, char* pChannelName,
                                         ChannelOpenEventFn openEventProc);
typedef uint32_t (*VirtualChannelCloseFn)(uint32_t openHandle);
typedef uint32_t (*VirtualChannelWriteFn)(uint32_t openHandle, void* pData, uint32_t dataLength, void* pUserData);

/* The host's functions, extended flavour: the init handle travels with every call. */
typedef uint32_t (*VirtualChannelInitExFn)(void* pUserParam, void* pClientContext, void* pInitHandle,
                                           CHANNEL_DEF* pChannel, int32_t channelCount, uint32_t versionRequested,
                                           ChannelInitEventExFn initEventProc);
typedef uint32_t (*VirtualChannelOpenExFn)(void* pInitHandle, uint32_t* pOpenHandle, char* pChannelName,
                                           ChannelOpenEventExFn openEventProc);
typedef uint32_t (*VirtualChannelCloseExFn)(void* pInitHandle, uint32_t openHandle);
typedef uint32_t (*VirtualChannelWriteExFn)(void* pInitHandle, uint32_t openHandle, void* pData,
                                            uint32_t dataLength, void* pUserData);

typedef struct CHANNEL_ENTRY_POINTS
{
    uint32_t cbSize;
    uint32_t protocolVersion;
    VirtualChannelInitFn pVirtualChannelInit;
    VirtualChannelOpenFn pVirtualChannelOpen;
    VirtualChannelCloseFn pVirtualChannelClose;
    VirtualChannelWriteFn pVirtualChannelWrite;
} CHANNEL_ENTRY_POINTS;

typedef struct CHANNEL_ENTRY_POINTS_EX
{
    uint32_t cbSize;
    uint32_t protocolVersion;
    VirtualChannelInitExFn pVirtualChannelInitEx;
    VirtualChannelOpenExFn pVirtualChannelOpenEx;
    VirtualChannelCloseExFn pVirtualChannelCloseEx;
    VirtualChannelWriteExFn pVirtualChannelWriteEx;
} CHANNEL_ENTRY_POINTS_EX;

/* The module's exported entries (plain names). */
typedef int32_t (*VirtualChannelEntryFn)(CHANNEL_ENTRY_POINTS* pEntryPoints);
typedef int32_t (*VirtualChannelEntryExFn)(CHANNEL_ENTRY_POINTS_EX* pEntryPointsEx, void* pInitHandle);

#ifdef __cplusplus
}

static_assert(sizeof(CHANNEL_DEF) == 12, "channel definition layout");
static_assert(sizeof(CHANNEL_ENTRY_POINTS) == CHANNEL_ENTRY_POINTS_SIZE, "plain table layout");
static_assert(sizeof(CHANNEL_ENTRY_POINTS_EX) == CHANNEL_ENTRY_POINTS_SIZE, "extended table layout");
#endif
