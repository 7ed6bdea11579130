#pragma once
// ALSA's own complaints (no card, unknown PCM), which it prints straight to stderr while
// SDL probes it, go to our log as details instead. Call before SDL opens audio.
namespace engine::detail {

void RouteAlsaMessagesToTheLog();

}  // namespace engine::detail
