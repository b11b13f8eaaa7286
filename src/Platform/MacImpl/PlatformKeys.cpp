/*
 * Translates Qt key values into macOS virtual key codes through one lookup table. The table is
 * assembled on first use from three runs of consecutive Qt keys and a list of single keys, and
 * afterwards is only read. A key outside it yields -1 and not 0, because 0 is a real code, the one
 * stored for the letter A.
 */
#include "Platform/PlatformKeys.h"

#include <map>

#include <QtCore/qnamespace.h>

namespace
{
    // Qt key -> macOS virtual key code (kVK_*).
    const std::map<int, int>& KeyTable()
    {
        // C++ runs this initialiser once and makes concurrent first callers wait for it, so
        // lookups need no lock.
        static const std::map<int, int> table = []() {
            std::map<int, int> t;
            const int letters[26] = {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46,
                                     45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
            // The array position is the offset from Key_A, so the order must stay alphabetical: i
            // = 2 stores 8 for Key_C.
            for (int i = 0; i < 26; ++i)
                t[Qt::Key_A + i] = letters[i];
            const int digits[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
            for (int i = 0; i < 10; ++i)
                t[Qt::Key_0 + i] = digits[i];
            const int functionKeys[20] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                          103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
            for (int i = 0; i < 20; ++i)
                t[Qt::Key_F1 + i] = functionKeys[i];
            // Qt on macOS reports Command as Key_Control and Control as Key_Meta, hence 55 and 59.
            const std::pair<int, int> others[] = {
                {Qt::Key_Space, 49}, {Qt::Key_Asterisk, 67}, {Qt::Key_Plus, 69}, {Qt::Key_Comma, 43},
                {Qt::Key_Minus, 27}, {Qt::Key_Period, 65}, {Qt::Key_Slash, 44}, {Qt::Key_Equal, 24},
                {Qt::Key_Escape, 53}, {Qt::Key_Tab, 48}, {Qt::Key_Backspace, 51}, {Qt::Key_Return, 36},
                {Qt::Key_Delete, 117}, {Qt::Key_Clear, 71}, {Qt::Key_Home, 115}, {Qt::Key_Left, 123},
                {Qt::Key_Up, 126}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125}, {Qt::Key_PageUp, 116},
                {Qt::Key_PageDown, 121}, {Qt::Key_Help, 114}, {Qt::Key_HomePage, 115},
                {Qt::Key_Shift, 56}, {Qt::Key_Control, 55}, {Qt::Key_Meta, 59}, {Qt::Key_Alt, 58},
                {Qt::Key_CapsLock, 57},
                {Qt::Key_VolumeDown, 73}, {Qt::Key_VolumeMute, 74}, {Qt::Key_VolumeUp, 72},
            };
            for (const auto& k : others)
                t.insert(k);
            return t;
        }();
        return table;
    }
}

int Platform::MapQTKeyCodeToNative(int qtKey)
{
    if (qtKey == 0)
        return -1;
    const auto it = KeyTable().find(qtKey);
    return it == KeyTable().end() ? -1 : it->second;
}
