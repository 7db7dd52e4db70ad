/*
 * Maps a Qt key to the host's virtual-key code through the numeric pad's table, then consecutive
 * key ranges, then single keys, keeping no state between calls.
 */
#include "platform/qt/qt_keys.h"

#include <Qt>

int qt_key_vk(int key, bool keypad) {
    if (keypad) {
        // the pad's keys in digit order: with NumLock off they arrive as cursor keys
        static const int digit_keys[10][2] = {
            {Qt::Key_0, Qt::Key_Insert}, {Qt::Key_1, Qt::Key_End},   {Qt::Key_2, Qt::Key_Down},
            {Qt::Key_3, Qt::Key_PageDown}, {Qt::Key_4, Qt::Key_Left}, {Qt::Key_5, Qt::Key_Clear},
            {Qt::Key_6, Qt::Key_Right}, {Qt::Key_7, Qt::Key_Home},   {Qt::Key_8, Qt::Key_Up},
            {Qt::Key_9, Qt::Key_PageUp}};
        // Must come before the ranges below: pad End matches row 1 and gives 97, while the
        // separate End key falls to the switch and gives 35. Pad keys not matched here go on to
        // the shared mapping, so pad Delete gives 46.
        for (int d = 0; d < 10; d++)
            if (key == digit_keys[d][0] || key == digit_keys[d][1]) return 96 + d;
        if (key == Qt::Key_Enter) return 13;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    // F5 gives 112 + 4 = 116; F13 and above end at 0.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    // QtPlatform::key_event drops a press that yields 0 before recording it as held.
    default: return 0;
    }
}
