#pragma once

#include <glib-object.h>

namespace parlo {

// A SecretService proxy type that never shows a prompt. Whenever the Secret Service answers a
// call with a prompt (to unlock a collection, to confirm a deletion, to create a keyring), the
// prompt is dismissed and the call fails at once, so no caller ever waits for a person.
GType promptlessSecretServiceType();

} // namespace parlo
