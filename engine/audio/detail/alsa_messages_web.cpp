#include "engine/audio/detail/alsa_messages.h"

namespace engine::detail {

// A page has no ALSA, and no dlopen: a call to it aborts the program.
void RouteAlsaMessagesToTheLog() {}

}  // namespace engine::detail
