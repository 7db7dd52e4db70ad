// Qt key events to the virtual-key codes the host's key handlers take.
#pragma once

// The virtual-key code of a Qt key (Qt::Key), 0 for keys the host has no code for.
// `keypad` is set for keys of the numeric pad, whose digits become 96..105 whether
// NumLock gives them as digits or as cursor keys.
int qt_key_vk(int qt_key, bool keypad);
