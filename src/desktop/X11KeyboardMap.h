#pragma once

#include "KeyMapping.h"

#include <optional>

struct xcb_connection_t;

// Reads the X server's keyboard map (every group, not only the two of the core protocol)
// for the recorder and the key grab.
namespace parlo::X11KeyboardMap {

// The map behind the connection as it is now (layouts change at run time); nothing
// when the server has no XKB.
std::optional<KeyMapping::KeyboardMap> read(xcb_connection_t *connection);

// The map of the application's own X connection; nothing when Qt does not run on X11.
std::optional<KeyMapping::KeyboardMap> readForApplication();

} // namespace parlo::X11KeyboardMap
