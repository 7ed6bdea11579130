#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/audio/detail/alsa_messages.h"
#include "engine/core/log.h"

namespace engine::detail {
namespace {

// What matters is said once, by the audio system. The library is looked up at run
// time, as SDL loads it: where there is none, nothing is printed anyway.
void AlsaMessage(const char* file, int line, const char* function, int err, const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    Log::Info("AUDIO: ALSA %s:%d (%s) %s%s%s", file ? file : "?", line, function ? function : "?", text,
              err ? ": " : "", err ? std::strerror(err < 0 ? -err : err) : "");
}

}  // namespace

void RouteAlsaMessagesToTheLog() {
    static bool done = false;  // the library's handler is process-wide too
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&AlsaMessage);
    // Kept loaded: the handler must outlive every ALSA call SDL makes.
}

}  // namespace engine::detail
