#pragma once

// Translation of Qt key codes and modifier flags into the engine's events.

#include <string>

#include "engine/input.hpp"

namespace engine {

// `qt_modifiers` is a Qt::KeyboardModifiers value; `text` is what the key produced.
Modifiers translate_modifiers(unsigned qt_modifiers);
KeyDownEvent translate_key(int qt_key, unsigned qt_modifiers, const std::string& text, bool repeat = false);

}  // namespace engine
